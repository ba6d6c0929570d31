// The tray icon: the window put away into the notification area and brought
// back by a double click on the icon or its menu; its tip says how things stand.

#include "core/codepage.h"
#include "core/status_tip.h"
#include "window/updater_dlg.h"

void CUpdaterDlg::AddTrayIcon()
{
    // Whether the desktop took the icon is not asked: the window goes away
    // all the same.
    if (m_tray)
        m_tray->Add(AnsiToUtf8(StatusTip(m_status)));
    hide();
}

void CUpdaterDlg::ShowStatus(const UpdaterStatus& status)
{
    m_status = status;
    if (m_tray)
        m_tray->SetTip(AnsiToUtf8(StatusTip(m_status)));
    emit statusChanged();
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
    // Only a left double click does anything here; the right button opens
    // the icon's menu, which the desktop shows itself.
    if (mouseMessage != TrayIcon::kLeftButtonDoubleClick)
        return;
    RemoveTrayIcon();
    showNormal();
    raise();
    activateWindow();
    m_bInTray = false;
}

void CUpdaterDlg::OnTrayCommand(TrayIcon::Command command)
{
    switch (command) {
    case TrayIcon::Command::Restore: OnTrayNotify(TrayIcon::kLeftButtonDoubleClick); return;
    case TrayIcon::Command::Sync: SyncZones(); return;
    case TrayIcon::Command::Exit:
        // The icon goes first, as it does when the window's own "Выход" ends
        // the program.
        RemoveTrayIcon();
        m_bInTray = false;
        OnCancel();
        return;
    }
}
