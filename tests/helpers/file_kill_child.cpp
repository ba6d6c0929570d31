// The program saving its settings, or adding log entries, as fast as it can,
// until someone kills it: the victim of the kill tests in
// tests/app/file_faults_test.cpp.
//
//   file_kill_child config|log <folder>
//
// Says "ready" on standard output once the dialog stands and the first save
// or entry is about to start, and "saved" after each save. Config mode
// alternates between two sets of settings (see kVersions in the test); log
// mode adds numbered entries.

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <unistd.h>

#include "window/message_box.h"
#include "window/updater_dlg.h"

int main(int argc, char* argv[])
{
    // Never outlives the test that started it, however that test ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc != 3 || ::chdir(argv[2]) != 0)
        return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::SetTestMode(true);
    CUpdaterDlg dlg;
    const bool config = std::strcmp(argv[1], "config") == 0;
    std::printf("ready\n");
    std::fflush(stdout);

    for (unsigned long i = 0;; ++i) {
        if (config) {
            const bool alpha = i % 2 == 0;
            dlg.m_edtUser->setText(alpha ? "alpha" : "beta-with-a-longer-name");
            dlg.m_edtPassword->setText(alpha ? "first password" : "second");
            dlg.m_edtPeriod->setText(alpha ? "5" : "120");
            dlg.m_edtLogSize->setText("64");
            dlg.m_edtNotify->setText("3");
            dlg.m_lstZones->clear();
            const int zones = alpha ? 3 : 20;
            for (int z = 0; z < zones; ++z)
                dlg.m_lstZones->addItem(QString("zone%1.%2.example").arg(z, 2, 10, QChar('0')).arg(alpha ? "a" : "b"));
            dlg.SaveConfig();
            std::printf("saved\n");
            std::fflush(stdout);
        } else {
            dlg.m_nLogSizeKb = 2;
            dlg.AddLogEntry("entry", Text::format("%lu", i), "0123456789abcdefghijklmnopqrstuvwxyz", 0);
        }
    }
}
