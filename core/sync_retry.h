#pragma once
// When the periodic tick synchronises the zones: on a new address at once,
// and after a failed synchronisation again, at spreading intervals, so that
// an account that keeps refusing is not hammered every few minutes.

#include <map>
#include <optional>
#include <string>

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
    // The same for a check an event started, which is no tick: while a
    // failed synchronisation is pending, only an address other than the one
    // that failed synchronises; the retry of that one is left to the tick
    // the wait names, and the wait is left as it is (no Skip).
    Decision OnEvent(const Text& address, const Text& lastIp);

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

// A zone that fails the same way attempt after attempt (a zone deleted or
// misspelt) is still tried and its failure still logged each time, but from
// the attempt after the kLoudAttempts-th in a row on at level 0, without a
// balloon: until the zone is read again, fails another way, or the settings
// are read anew.
class RepeatedFailures {
public:
    static constexpr int kLoudAttempts = 3;

    // The synchronisation works on zone until EndAttempt.
    void BeginAttempt(const Text& zone);
    // The level an entry made during the attempt goes out with; the first
    // failure entry of an attempt is its reason.
    int EntryLevel(const Text& entryText, int level);
    void EndAttempt(bool failed);
    void Clear();

private:
    struct Streak {
        Text reason;
        int attempts = 0;
    };
    std::map<std::string, Streak> m_streaks; // by zone
    std::optional<Text> m_zone;
    std::optional<Text> m_reason;
    bool m_quiet = false;
};
