// Draws the main dialog, filled as after a few minutes of work, and the
// "Дополнительные настройки" dialog into PNGs on the offscreen platform: the
// pictures in the README.
//
//   render_dialog [out.png [settings.png]]   (default: docs/dialog.png, docs/settings.png)

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <cstdio>
#include <ctime>
#include <memory>

#include "window/extra_settings_dlg.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"

namespace {
// Builds both dialogs in one process, fills the main one through its own fields and log, and grabs
// each widget into an image file. The log times come from a FixedClock shared with the dialog:
// main moves it with At before each entry, so repeated runs show the same times. Save reports
// failure to main, which turns it into the exit code.
std::tm At(int minute, int second)
{
    // tm_mon counts from zero, so 2 is March, and tm_year counts from 1900.
    std::tm at{};
    at.tm_year = 126;
    at.tm_mon = 2;
    at.tm_mday = 15;
    at.tm_hour = 9;
    at.tm_min = minute;
    at.tm_sec = second;
    return at;
}
bool Save(QWidget& widget, const QString& out)
{
    // grab() renders the widget with its children; a widget of zero size gives a null image, which
    // counts as a failure below.
    const QImage image = widget.grab().toImage();
    if (image.isNull() || !image.save(out, "PNG")) {
        std::fprintf(stderr, "render_dialog: cannot write %s\n", qPrintable(out));
        return false;
    }
    std::printf("render_dialog: %dx%d -> %s\n", image.width(), image.height(), qPrintable(out));
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QApplication, whose constructor picks the platform plugin; this also
    // overrides a value set by the caller.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MessageBox::SetTestMode(true);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/dialog.png");
    const QString settingsOut = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("docs/settings.png");

    CUpdaterDlg dialog;
    auto clock = std::make_shared<FixedClock>(At(5, 7));
    dialog.SetClock(clock);

    dialog.m_edtUser->setText(QStringLiteral("demo"));
    dialog.m_edtPassword->setText(QStringLiteral("demo-password"));
    dialog.m_edtPeriod->setText(QStringLiteral("5"));
    dialog.m_edtLogSize->setText(QStringLiteral("64"));
    dialog.m_edtNotify->setText(QStringLiteral("5"));
    for (const char* zone : {"vpn.example", "home.example", "nas.example"})
        dialog.m_lstZones->addItem(QString::fromLatin1(zone));

    // Minute and second within the hour fixed by At, so {5, 7} becomes 09:05:07. Rows are in time
    // order, as they are logged in this order.
    const struct {
        int minute, second;
        const char* first;
        const char* second_;
        const char* third;
    } entries[] = {
        {5, 7, "Ваш IP:", "203.0.113.7", ""},
        {5, 8, "demo", ", авторизация прошла успешно", ""},
        {5, 8, "Получен IP", "home.example", "198.51.100.4"},
        {5, 9, "Обновление", "home.example", "запущено..."},
        {5, 9, "Получен IP", "home.example", "203.0.113.7"},
        {5, 9, "IP", "home.example", "изменен"},
        {5, 10, "Получен IP", "nas.example", "203.0.113.7"},
        {5, 10, "Получен IP", "vpn.example", "203.0.113.7"},
        {10, 7, "Ваш IP:", "203.0.113.7", ""},
    };
    for (const auto& entry : entries) {
        clock->Set(At(entry.minute, entry.second));
        dialog.AddLogEntry(Ansi(entry.first), Ansi(entry.second_), Ansi(entry.third), 0);
        // Stamped before the clock moves on.
        dialog.FinishPendingWork();
    }

    dialog.show();
    // Declared after its parent dialog, so it is destroyed first and detaches itself; the parent
    // then does not delete a stack object.
    CExtraSettingsDlg settings(ExtraSettings{"checkip.dyndns.org", "https://dns.example", true, "", true}, &dialog);
    settings.show();
    // Handles the events queued by the two show() calls before the grab.
    QApplication::processEvents();
    // The second picture is not attempted when the first fails.
    return Save(dialog, out) && Save(settings, settingsOut) ? 0 : 1;
}
