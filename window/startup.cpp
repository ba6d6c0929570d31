// Program and dialog start-up, and the timer message.

#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>

#include "core/network_library.h"
#include "res/strings.h"
#include "window/message_box.h"
#include "window/network_notifiers.h"
#include "window/program_icon.h"
#include "window/startup.h"
#include "window/updater_dlg.h"

bool InitNetwork(const std::function<bool()>& startup)
{
    if (startup())
        return true;
    MessageBox::Show(nullptr, MessageBox::ProgramCaption(), QString::fromUtf8(res::kSocketsInitFailed),
                     MessageIcon::Exclamation);
    return false;
}

void CUpdaterDlg::OnInitDialog()
{
    PutNumericFields();

    // The program's icon, read once for the whole program where it set one.
    m_hIcon = QGuiApplication::windowIcon().isNull() ? ProgramIcon() : QGuiApplication::windowIcon();
    setWindowIcon(m_hIcon);

    m_bFirstTick = true;
    ReadConfigOnWorker([](Updater& updater) { return updater.Start(); }, true);

    // The first tab stop, "Выход", starts with the focus.
    findChild<QPushButton*>(QStringLiteral("2"))->setFocus();
}

void CUpdaterDlg::OnTimer()
{
    if (m_bFirstTick && m_settings.hideAtStart == 1) {
        HideToTray();
        m_bFirstTick = false;
    }
    PeriodicTick();
    if (m_watch)
        m_watch->AtTick();
}
