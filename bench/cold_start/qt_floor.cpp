// The Qt part of the window's floor: a minimal Qt Widgets program that
// starts the application, shows a dialog with one line of text (painted
// once, as the platform asks) and ends. With the bare libcurl client it is
// what any window program making the same 62 requests would cost at least.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QDialog dialog;
    QLabel text(QStringLiteral("Dynamic Corvinet"), &dialog);
    dialog.show();
    // Ends once the events the showing brought, its painting among them, are done.
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
