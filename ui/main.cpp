// Program start.

#include <QApplication>
#include <cstdio>
#include <curl/curl.h>

#include "engine/updater_dlg.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return 1;

    CUpdaterDlg dialog;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nobody can see the window: mirror the log on the terminal instead.
        QObject::connect(&dialog, &CUpdaterDlg::logEntryAdded, [](const QString& line) {
            std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
            std::fflush(stdout);
        });
    }
    dialog.OnInitDialog();
    const int result = dialog.exec();
    curl_global_cleanup();
    return result == QDialog::Accepted ? 0 : 0;
}
