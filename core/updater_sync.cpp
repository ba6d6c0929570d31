// Zone synchronisation and the periodic tick.

#include <algorithm>

#include "core/ipv4.h"
#include "core/updater.h"

// Brings the zone records at the service in line with the external address and decides when to
// try. PeriodicTick re-arms the timer and hands over to CheckAndSync, which finds the address and
// lets m_syncRetry choose between doing nothing, waiting and calling SyncZones. SyncZones works
// from m_strCurrentIp and reports the result back to m_syncRetry. m_strLastIp moves only after a
// complete run, so the next decision can tell a finished address from a pending one.
SyncOutcome Updater::SyncZones(SyncTrigger trigger)
{
    // Asked for by hand: whatever waiting the failed attempts built up is over.
    if (trigger == SyncTrigger::ByHand)
        m_syncRetry.Restart();

    SyncOutcome outcome;
    // An update must never carry an empty or broken address.
    if (!IsDottedQuad(m_strCurrentIp))
        GetExternalIp();
    if (!IsDottedQuad(m_strCurrentIp)) {
        AddLogEntry(Ansi("Ошибка синхронизации зон:"), Ansi("IP не получен"), "", 2);
        outcome.result = SyncOutcome::Result::NoAddress;
        return outcome;
    }

    if (!Logon()) {
        m_syncRetry.Failed(m_strCurrentIp, m_settings.checkMinutes);
        outcome.result = SyncOutcome::Result::LogonFailed;
        m_status.logonFailed = true;
        m_status.synced = false;
        ReportStatus();
        return outcome;
    }

    const std::size_t zoneCount = std::min<std::size_t>(m_settings.zones.size(), kMaxZones);
    for (std::size_t i = 0; i < zoneCount; ++i) {
        const Text& zone = m_settings.zones[i];
        m_repeatedFailures.BeginAttempt(zone);
        const std::optional<Text> record = ReadZoneIp(zone);
        const bool failed = !record || (*record != m_strCurrentIp && !UpdateZoneIp(zone, m_strCurrentIp));
        m_repeatedFailures.EndAttempt(failed);
        if (failed)
            ++outcome.zonesFailed;
    }

    outcome.result = outcome.zonesFailed == 0 ? SyncOutcome::Result::Complete : SyncOutcome::Result::Incomplete;
    if (outcome.result == SyncOutcome::Result::Complete) {
        m_syncRetry.Succeeded();
        // Only an address every zone is known to carry counts as the last
        // one, whoever asked for the synchronisation; otherwise the next
        // ticks try again.
        m_strLastIp = m_strCurrentIp;
    } else
        m_syncRetry.Failed(m_strCurrentIp, m_settings.checkMinutes);
    m_status.logonFailed = false;
    m_status.zonesFailed = outcome.zonesFailed;
    m_status.synced = outcome.result == SyncOutcome::Result::Complete;
    ReportStatus();
    return outcome;
}

void Updater::ReadAllZones()
{
    const std::size_t zoneCount = std::min<std::size_t>(m_settings.zones.size(), kMaxZones);
    // Asked once before the loop, so a missing service host gives one log entry instead of a
    // failure per zone; with no zones it gives none.
    if (zoneCount > 0 && !ServiceHostSet())
        return;
    for (std::size_t i = 0; i < zoneCount; ++i)
        ReadZoneIp(m_settings.zones[i]);
}

TickOutcome Updater::PeriodicTick()
{
    const bool afterConfigRead = m_tickAfterConfigRead;
    // Cleared before the early return below, so the flag counts for one tick only, even when
    // checks are off.
    m_tickAfterConfigRead = false;

    if (m_settings.checkMinutes <= 0) {
        m_timer.Stop();
        return {};
    }
    // Armed before the check, so a failed check still leaves the next tick coming.
    m_timer.Arm(TickIntervalMs(m_settings.checkMinutes));
    if (afterConfigRead)
        m_syncRetry.Restart();
    return CheckAndSync(true);
}

TickOutcome Updater::CheckAndSync(bool periodic)
{
    TickOutcome outcome;
    if (!GetExternalIp())
        return outcome;
    outcome.addressFound = true;

    const SyncRetry::Decision decision
        = periodic ? m_syncRetry.OnTick(m_strCurrentIp, m_strLastIp) : m_syncRetry.OnEvent(m_strCurrentIp, m_strLastIp);
    switch (decision) {
    case SyncRetry::Decision::Nothing: break;
    case SyncRetry::Decision::Skip: {
        // With 2 ticks left and a check every 5 minutes, the entry says (2 + 1) * 5 = 15 minutes.
        const int minutes = (m_syncRetry.TicksLeft() + 1) * m_settings.checkMinutes;
        AddLogEntry(Ansi("Повтор синхронизации зон через"), Text::format("%i", minutes), Ansi("мин."), 0);
        break;
    }
    case SyncRetry::Decision::Sync: outcome.sync = SyncZones(SyncTrigger::ByTick); break;
    }
    return outcome;
}
