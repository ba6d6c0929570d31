// The tray icon: the window put away into the notification area and brought
// back by a double click on the icon or its menu; its tip says how things stand.

#include <QWindowStateChangeEvent>

#include "core/codepage.h"
#include "core/status_tip.h"
#include "window/network_notifiers.h"
#include "window/updater_dlg.h"

void CUpdaterDlg::AddTrayIcon()
{
    // Whether the desktop took the icon is not asked: the window goes away
    // all the same.
    if (m_tray)
        m_tray->Add(AnsiToUtf8(TrayTip()));
    hide();
}

Text CUpdaterDlg::TrayTip() const { return StatusTip(m_status, m_watch ? m_watch->Watching() : WatchedSources{}); }

void CUpdaterDlg::ShowStatus(const UpdaterStatus& status)
{
    m_status = status;
    if (m_watch)
        m_watch->AddressChecked(status.address);
    if (m_tray) {
        m_tray->SetTip(AnsiToUtf8(TrayTip()));
        m_tray->SetFailing(StatusShowsFailure(m_status));
    }
    emit statusChanged();
}

void CUpdaterDlg::RemoveTrayIcon()
{
    if (m_tray)
        m_tray->Remove();
}

void CUpdaterDlg::HideToTray()
{
    if (m_tray)
        m_tray->FollowArea();
    if (!m_tray || !m_tray->IsAvailable()) {
        // With no notification area a hidden window could never be brought
        // back; minimized it stays in reach, and balloons stay off.
        showMinimized();
        m_minimizedForWantOfTray = true;
        if (!m_trayUnavailableLogged) {
            m_trayUnavailableLogged = true;
            AddLogEntry(Ansi("Нет области уведомлений,"), Ansi("окно свернуто"), "", 0);
        }
        return;
    }
    AddTrayIcon();
    hide();
    m_bInTray = true;
    m_minimizedForWantOfTray = false;
    m_trayLost = false;
}

void CUpdaterDlg::OnTrayNotify(int mouseMessage)
{
    // Only a left double click does anything here; the right button opens
    // the icon's menu, which the desktop shows itself.
    if (mouseMessage != TrayIcon::kLeftButtonDoubleClick)
        return;
    BringForward();
}

void CUpdaterDlg::BringForward()
{
    // Shown before the icon goes, and out of the minimised state on its own:
    // a window hidden while minimised would come back minimised, and with
    // its icon gone it could not be reached at all.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    RemoveTrayIcon();
    m_bInTray = false;
    m_minimizedForWantOfTray = false;
    m_trayLost = false;
}

void CUpdaterDlg::OnTrayAvailabilityChanged()
{
    const bool available = m_tray && m_tray->IsAvailable();
    if (m_bInTray) {
        if (available) {
            // A new notification area: the icon goes onto it.
            AddTrayIcon();
            return;
        }
        // The icon went with the area; the window must stay in reach.
        m_bInTray = false;
        m_trayLost = true;
        HideToTray();
        return;
    }
    // Out of the tray only because the area went, and not taken back by the
    // user meanwhile (changeEvent): back into the new one.
    if (available && m_trayLost)
        HideToTray();
}

void CUpdaterDlg::OnTrayCommand(TrayIcon::Command command)
{
    switch (command) {
    case TrayIcon::Command::ExtraSettings: ShowExtraSettings(); return;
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

void CUpdaterDlg::changeEvent(QEvent* event)
{
    // Restored from the taskbar while the area was gone, the window is the
    // user's again: a new area must not take it back.
    if (event->type() == QEvent::WindowStateChange && m_trayLost
        && (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && !isMinimized()) {
        m_trayLost = false;
        m_minimizedForWantOfTray = false;
    }
    QDialog::changeEvent(event);
}
