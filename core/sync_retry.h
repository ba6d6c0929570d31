#pragma once
// When the periodic tick synchronises the zones: on a new address at once,
// and after a failed synchronisation again, at spreading intervals, so that
// an account that keeps refusing is not hammered every few minutes.

#include "core/text.h"

// Timer interval for a period in minutes: 0 for a period of 0 or less,
// otherwise the period in milliseconds, capped at the largest int.
int TickIntervalMs(int periodMinutes);

class SyncRetry {
public:
    enum class Decision {
        Nothing, // the zones are in line with this address
        Sync,    // synchronise now
        Skip,    // a retry is due later: this tick waits
    };

    // The longest wait between two attempts, in minutes (at least one tick).
    static constexpr int kMaxWaitMinutes = 60;

    // What a tick that found address does; lastIp is the address the zones
    // were last brought in line with. Counts down the ticks of a wait.
    Decision OnTick(const Text& address, const Text& lastIp);

    // The outcome of a synchronisation for address. After consecutive
    // failures for the same address the ticks waited double, up to about
    // kMaxWaitMinutes between attempts.
    void Succeeded();
    void Failed(const Text& address, int periodMinutes);

    // Forgets the waiting (a save, a synchronisation asked for by hand); a
    // failed synchronisation still outstanding is tried at the next tick.
    void Restart();

    bool Pending() const { return m_pending; }
    int TicksLeft() const { return m_ticksLeft; }

private:
    bool m_pending = false;
    Text m_failedAddress;
    int m_failures = 0;
    int m_ticksLeft = 0; // ticks still to skip before the next attempt
};
