// Zone synchronisation and the periodic tick.

#include <algorithm>

#include "engine/ipv4.h"
#include "engine/updater_dlg.h"

bool CUpdaterDlg::SyncZones()
{
    // Asked for by hand: whatever waiting the failed attempts built up is over.
    if (!m_bSyncByTick)
        m_syncRetry.Restart();
    m_bSyncComplete = false;

    // An update must never carry an empty or broken address.
    if (!IsDottedQuad(m_strCurrentIp))
        GetExternalIp();
    if (!IsDottedQuad(m_strCurrentIp)) {
        AddLogEntry(Ansi("Ошибка синхронизации зон:"), Ansi("IP не получен"), "", 2);
        return false;
    }

    if (!Logon(m_strUser, m_strPassword)) {
        m_syncRetry.Failed(m_strCurrentIp, m_nCheckMinutes);
        return false;
    }

    bool allInLine = true;
    for (int i = 0; i < std::min(m_nZoneCount, kMaxZones); ++i) {
        if (!ReadZoneIp(m_strZones[i]))
            allInLine = false;
        else if (m_strZoneIp != m_strCurrentIp && !UpdateZoneIp(m_strZones[i], m_strCurrentIp))
            allInLine = false;
    }

    m_bSyncComplete = allInLine;
    if (allInLine)
        m_syncRetry.Succeeded();
    else
        m_syncRetry.Failed(m_strCurrentIp, m_nCheckMinutes);
    return true;
}

void CUpdaterDlg::ReadAllZones()
{
    for (int i = 0; i < std::min(m_nZoneCount, kMaxZones); ++i)
        ReadZoneIp(m_strZones[i]);
}

bool CUpdaterDlg::PeriodicTick()
{
    // Only a configuration read (start-up, a save) arms the timer this short.
    const bool afterConfigRead = m_timer1.interval() == kConfigReadTickMs;

    if (m_nCheckMinutes <= 0) {
        KillTimer1();
        return false;
    }
    SetTimer1(TickIntervalMs(m_nCheckMinutes));
    if (afterConfigRead)
        m_syncRetry.Restart();

    if (!GetExternalIp())
        return false;

    switch (m_syncRetry.OnTick(m_strCurrentIp, m_strLastIp)) {
    case SyncRetry::Decision::Nothing:
        break;
    case SyncRetry::Decision::Skip: {
        const int minutes = (m_syncRetry.TicksLeft() + 1) * m_nCheckMinutes;
        AddLogEntry(Ansi("Повтор синхронизации зон через"), Text::format("%i", minutes), Ansi("мин."), 0);
        break;
    }
    case SyncRetry::Decision::Sync:
        m_bSyncByTick = true;
        SyncZones();
        m_bSyncByTick = false;
        // Only an address every zone is known to carry counts as the last one;
        // otherwise the next ticks try again.
        if (m_bSyncComplete)
            m_strLastIp = m_strCurrentIp;
        break;
    }
    return true;
}
