// Dialog start-up and the timer message.

#include "engine/updater_dlg.h"

void CUpdaterDlg::OnInitDialog()
{
    PutNumericFields();
    setWindowIcon(m_hIcon);
    m_strLastIp = "qwe";
    m_bFirstTick = true;
    m_nZoneCount = 0;
    LoadConfig();
    OpenInternetSession();
}

void CUpdaterDlg::OnTimer()
{
    if (m_bFirstTick && m_nHideAtStart == 1) {
        HideToTray();
        m_bFirstTick = false;
    }
    PeriodicTick();
}
