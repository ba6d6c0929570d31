// The tray icon: the window put away into the notification area and brought
// back by a double click on the icon.

#include "core/codepage.h"
#include "window/updater_dlg.h"

namespace {
constexpr int kTipMax = 127;
} // namespace

void CUpdaterDlg::AddTrayIcon()
{
    // Whether the desktop took the icon is not asked: the window goes away
    // all the same.
    if (m_tray)
        m_tray->Add(AnsiToUtf8(Text(kProgramTitle).mid(0, kTipMax)));
    hide();
}

void CUpdaterDlg::RemoveTrayIcon()
{
    if (m_tray)
        m_tray->Remove();
}

void CUpdaterDlg::HideToTray()
{
    if (!m_tray || !m_tray->IsAvailable()) {
        // With no notification area a hidden window could never be brought
        // back; minimized it stays in reach, and balloons stay off.
        showMinimized();
        if (!m_trayUnavailableLogged) {
            m_trayUnavailableLogged = true;
            AddLogEntry(Ansi("Нет области уведомлений,"), Ansi("окно свернуто"), "", 0);
        }
        return;
    }
    AddTrayIcon();
    hide();
    m_bInTray = true;
}

void CUpdaterDlg::OnTrayNotify(int mouseMessage)
{
    // The icon has no menu; only a left double click does anything.
    if (mouseMessage != TrayIcon::kLeftButtonDoubleClick)
        return;
    RemoveTrayIcon();
    showNormal();
    raise();
    activateWindow();
    m_bInTray = false;
}
