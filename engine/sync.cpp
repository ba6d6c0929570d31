// Zone synchronisation and the periodic tick. (Being written.)

#include "engine/updater_dlg.h"

bool CUpdaterDlg::SyncZones() { return false; }
void CUpdaterDlg::ReadAllZones() {}

bool CUpdaterDlg::PeriodicTick()
{
    if (m_nCheckMinutes <= 0) {
        KillTimer1();
        return false;
    }
    SetTimer1(m_nCheckMinutes * 60000);
    return GetExternalIp();
}
