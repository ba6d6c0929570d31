// Program and dialog start-up, and the timer message.

#include <QPushButton>
#include <curl/curl.h>

#include "engine/message_box.h"
#include "engine/updater_dlg.h"
#include "res/strings.h"
#include "ui/program_icon.h"
#include "ui/startup.h"

// Starts the network library, prepares the dialog and passes timer messages on to the periodic
// work. InitNetwork takes the start routine as a callable and reports its failure in a message box
// before returning false.
bool StartNetworkLibrary()
{
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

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

    AddProgramIconSizes(m_hIcon);
    setWindowIcon(m_hIcon);

    // Not an IP address, so no real one equals it. These resets precede LoadConfig, so they cannot
    // overwrite what it sets.
    m_strLastIp = "qwe";
    m_bFirstTick = true;
    m_nZoneCount = 0;
    LoadConfig();
    OpenInternetSession();

    // The first tab stop, "Выход", starts with the focus.
    findChild<QPushButton*>(QStringLiteral("2"))->setFocus();
}

void CUpdaterDlg::OnTimer()
{
    // Clearing the flag after hiding keeps later ticks from hiding the window again.
    if (m_bFirstTick && m_nHideAtStart == 1) {
        HideToTray();
        m_bFirstTick = false;
    }
    PeriodicTick();
}
