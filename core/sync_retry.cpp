/*
 * Decides whether a check synchronises the zones, and how loudly a zone's repeated failure is
 * logged. OnTick or OnEvent gives the decision; Succeeded or Failed then takes the outcome,
 * clearing or setting the wait that later ticks count down. RepeatedFailures expects BeginAttempt,
 * the attempt's entries, then EndAttempt, which updates the zone's streak.
 */
#include "core/sync_retry.h"

#include <algorithm>
#include <climits>
#include <cstdint>

int TickIntervalMs(int periodMinutes)
{
    if (periodMinutes <= 0)
        return 0;
    // Multiplied in 64 bits, since 35792 minutes in milliseconds already exceed a 32-bit int.
    const std::int64_t ms = static_cast<std::int64_t>(periodMinutes) * 60000;
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

SyncRetry::Decision SyncRetry::OnTick(const Text& address, const Text& lastIp)
{
    if (!m_pending)
        return address == lastIp ? Decision::Nothing : Decision::Sync;
    // The zones may stand half-way to the failed address: any other address,
    // even the last one in line, needs a synchronisation of its own.
    if (address != m_failedAddress) {
        // The wait belonged to the other address; m_pending stays set until Succeeded.
        Restart();
        return Decision::Sync;
    }
    if (m_ticksLeft > 0) {
        --m_ticksLeft;
        return Decision::Skip;
    }
    return Decision::Sync;
}

SyncRetry::Decision SyncRetry::OnEvent(const Text& address, const Text& lastIp)
{
    // Only the ticks retry a failure: events come as often as the network or
    // anyone faking the router likes, and each retry is a logon that fails.
    if (m_pending && address == m_failedAddress)
        return Decision::Nothing;
    // Here either nothing is pending or the address is a different one, so OnTick never reaches
    // its countdown.
    return OnTick(address, lastIp);
}

void SyncRetry::Succeeded()
{
    m_pending = false;
    m_failedAddress = Text();
    m_failures = 0;
    m_ticksLeft = 0;
}

void SyncRetry::Failed(const Text& address, int periodMinutes)
{
    if (!m_pending || address != m_failedAddress)
        m_failures = 0;
    m_pending = true;
    m_failedAddress = address;
    m_failures = std::min(m_failures + 1, 30);

    const int maxWaitTicks = std::max(1, kMaxWaitMinutes / std::max(1, periodMinutes));
    // With a 5-minute period the cap is 12 ticks, so failures in a row wait 1, 2, 4, 8, then 12
    // ticks. The retrying tick is itself one of them, hence the minus one below.
    const int waitTicks = std::min(1 << std::min(m_failures - 1, 20), maxWaitTicks);
    m_ticksLeft = waitTicks - 1;
}

void SyncRetry::Restart()
{
    m_failures = 0;
    m_ticksLeft = 0;
}

void RepeatedFailures::BeginAttempt(const Text& zone)
{
    m_zone = zone;
    m_reason.reset();
    m_quiet = false;
}

int RepeatedFailures::EntryLevel(const Text& entryText, int level)
{
    if (!m_zone || level < 2)
        return level;
    if (!m_reason) {
        m_reason = entryText;
        const auto streak = m_streaks.find(m_zone->bytes());
        // Streaks count finished attempts only, so with three on record the fourth is the first
        // quiet one.
        m_quiet = streak != m_streaks.end() && streak->second.reason == entryText
            && streak->second.attempts >= kLoudAttempts;
    }
    return m_quiet ? 0 : level;
}

void RepeatedFailures::EndAttempt(bool failed)
{
    if (!m_zone)
        return;
    if (!failed) {
        m_streaks.erase(m_zone->bytes());
    } else {
        Streak& streak = m_streaks[m_zone->bytes()];
        const Text reason = m_reason.value_or(Text());
        if (streak.attempts > 0 && streak.reason == reason) {
            ++streak.attempts;
        } else {
            streak.reason = reason;
            streak.attempts = 1;
        }
    }
    m_zone.reset();
    m_reason.reset();
    m_quiet = false;
}

void RepeatedFailures::Clear()
{
    m_streaks.clear();
    m_zone.reset();
    m_reason.reset();
    m_quiet = false;
}
