// Program start: the network library, then the dialog, whose end is the
// program's end.

#include <QApplication>
#include <cstdio>
#include <curl/curl.h>
#include <memory>

#include "window/updater_dlg.h"
#include "window/program_icon.h"
#include "window/qt_tray_icon.h"
#include "window/startup.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvinet"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvinet"));
    QApplication::setWindowIcon(ProgramIcon());
    // The window hides into the tray; only its own end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    if (!InitNetwork())
        return 1;

    int result = 0;
    {
        CUpdaterDlg dialog;
        dialog.SetTray(std::make_unique<QtTrayIcon>(ProgramIcon()));
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            // Nobody can see the window: mirror the log on the terminal instead.
            QObject::connect(&dialog, &CUpdaterDlg::logEntryAdded, [](const QString& line) {
                std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
                std::fflush(stdout);
            });
        }
        QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
        dialog.OnInitDialog();
        // Shown without a modal loop of its own: hiding it into the tray must
        // not end the program.
        dialog.show();
        result = app.exec();
    }
    curl_global_cleanup();
    return result;
}
