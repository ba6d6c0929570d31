// The tray icon: the window put away into the notification area and brought
// back by a double click on the icon or its menu; its tip says how things stand.

#include <QEvent>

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

WatchedSources CUpdaterDlg::Watching() const { return m_watch ? m_watch->Watching() : WatchedSources{}; }

Text CUpdaterDlg::TrayTip() const { return StatusTip(m_status, Watching()); }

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
        // back; minimized it stays in reach, and balloons stay off. Mapped
        // before it is minimised: a window manager may map a hidden window
        // that asks to start minimised on the screen and active instead.
        show();
        showMinimized();
        m_minimizedForWantOfTray = true;
        m_minimizedForWantOfTrayAt = m_clock->MonotonicNow();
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
    // Taken from the taskbar while the area was gone, the window is the
    // user's again: a new area must not take it back. A restore from the
    // taskbar makes the window active and not minimised, in either order.
    // An X window manager's own map of the window just minimised can look
    // the same for a moment; no user's click comes that soon.
    const bool stateOrActivation
        = event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange;
    if (stateOrActivation && m_trayLost && isActiveWindow() && !isMinimized()
        && m_clock->MonotonicNow() - m_minimizedForWantOfTrayAt >= kWindowManagerSettles) {
        m_trayLost = false;
        m_minimizedForWantOfTray = false;
    }
    QDialog::changeEvent(event);
}
