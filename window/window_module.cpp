// The window front-end's start: the network library, then the dialog, whose
// end is the program's end. The program has already parsed the command line,
// entered the working folder and taken its lock when it loads this module.

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <type_traits>
#include <unistd.h>

#include "core/application_id.h"
#include "core/network_library.h"
#include "core/output_sink.h"
#include "core/running_copy.h"
#include "window/control_requests.h"
#include "window/program_icon.h"
#include "window/qt_tray_icon.h"
#include "window/startup.h"
#include "window/updater_dlg.h"
#include "window/window_module.h"

namespace {

// Set until the platform is up: Qt ends a run whose display cannot be opened
// with a fatal message and an abort, which is no way to tell a user anything.
bool g_platformStarting = false;
QtMessageHandler g_previousHandler = nullptr;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && g_platformStarting) {
        const QString firstLine = message.section(QLatin1Char('\n'), 0, 0);
        std::fprintf(stderr, "corvinet: no display could be opened (%s); without one, run corvinet --headless\n",
                     firstLine.toLocal8Bit().constData());
        std::fflush(stderr);
        ::_exit(2);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The window of the copy that is already running comes forward; where none
// answers (the other copy runs without a window, or is stuck), a box that
// closes itself says why nothing opened: the second start must end within
// moments either way.
int SayFolderBusy()
{
    if (AskWindowToRaise(1000)) {
        std::fputs("corvinet: its window was brought forward\n", stderr);
        return 3;
    }
    QMessageBox box(
        QMessageBox::Information, QStringLiteral("Dynamic Corvinet"),
        QStringLiteral("Dynamic Corvinet is already running in %1.").arg(QDir::toNativeSeparators(QDir::currentPath())),
        QMessageBox::Ok);
    QTimer::singleShot(1500, &box, &QMessageBox::accept);
    box.exec();
    return 3;
}

// SIGTERM, SIGINT and SIGHUP (the session or the service manager ending the
// program, the terminal it was started from closing) end it as "Выход" does,
// through the event loop, so that the request in flight is aborted, queued
// saves are carried out and nothing is left half-written.
int g_endPipe[2] = {-1, -1};

void OnEndSignal(int)
{
    // The thread the signal interrupts may read errno right after.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_endPipe[1], &byte, 1);
    errno = savedErrno;
}

void EndOnSignals(QApplication& app)
{
    if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read, &app);
    // exit, not quit: quit first asks the window to close, and closing only
    // puts it into the tray.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Started with nohup, it was asked to outlive its terminal.
    struct sigaction inherited {};
    if (::sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

int RunWindow(QApplication& app)
{
    if (!InitNetwork())
        return 1;

    int result = 0;
    {
        // Outlive the dialog, whose end may still report entries.
        std::unique_ptr<OutputSink> terminalErrors;
        std::unique_ptr<OutputSink> terminal;
        CUpdaterDlg dialog;
        dialog.SetTray(std::make_unique<QtTrayIcon>(QApplication::windowIcon()));
        if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
            // Nobody can see the window: mirror the log on the terminal
            // instead, without ever waiting for it.
            terminalErrors = std::make_unique<OutputSink>(STDERR_FILENO, [](std::size_t lost) {
                return LostLinesNote(LostLines::MessagesOnStandardError, lost) + "\n";
            });
            terminal = std::make_unique<OutputSink>(
                STDOUT_FILENO,
                [](std::size_t lost) { return LostLinesNote(LostLines::LogOnStandardOutput, lost) + "\n"; },
                *terminalErrors);
            QObject::connect(&dialog, &CUpdaterDlg::logEntryAdded, [sink = terminal.get()](const QString& line) {
                sink->WriteLine(line.toLocal8Bit().toStdString() + "\n");
            });
        }
        QObject::connect(&dialog, &QDialog::finished, &app, &QCoreApplication::quit);
        // The desktop session is ending: the program ends with it.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [] { QCoreApplication::exit(0); });
        EndOnSignals(app);
        ControlRequests* control = ListenForControlRequests(&dialog, WindowRequests(dialog));
        dialog.WatchNetwork();
        dialog.OnInitDialog();
        // Said once the log has its settings.
        if (!control->Listening())
            dialog.AddLogEntry(NotListeningEntry(), ControlAddressEntry(), "", 0);
        // A name another program held at the start may be free by now: tried
        // again at the ticks and network changes that come anyway.
        const auto listenAgain = [&dialog, control] {
            if (control->ListenIfNotYet())
                dialog.AddLogEntry(ListeningNowEntry(), ControlAddressEntry(), "", 0);
        };
        QObject::connect(&dialog.Timer1(), &QTimer::timeout, control, listenAgain);
        QObject::connect(&dialog, &CUpdaterDlg::networkChanged, control, listenAgain);
        // Shown without a modal loop of its own: hiding it into the tray must
        // not end the program.
        dialog.show();
        result = app.exec();
    }
    StopNetworkLibrary();
    return result;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int corvinet_window_main(int argc, char** argv, int task)
{
    g_previousHandler = qInstallMessageHandler(OnQtMessage);
    g_platformStarting = true;
    QApplication app(argc, argv);
    g_platformStarting = false;

    QApplication::setApplicationName(QStringLiteral("corvinet"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    QApplication::setWindowIcon(ProgramIcon());
    // The window hides into the tray; only its own end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    if (task == kWindowFolderBusy)
        return SayFolderBusy();
    return RunWindow(app);
}

// The signature the program calls through must stay the one it expects.
static_assert(std::is_same_v<decltype(&corvinet_window_main), WindowModuleEntry>);
