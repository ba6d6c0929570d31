/*
 * Shows a message as a modal Qt box or, in test mode, records it and calls the hook; mode, hook
 * and record are globals shared by the whole program.
 */
#include "window/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace {
bool g_testMode = false;
std::function<void(const ShownMessage&)> g_hook;
std::vector<ShownMessage> g_shown;

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

void MessageBox::Show(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon)
{
    ShownMessage message{caption, text, icon};
    if (g_testMode) {
        // Recorded before the hook runs, so the hook already finds this message last in Shown.
        g_shown.push_back(message);
        if (g_hook)
            g_hook(message);
        return;
    }
    QMessageBox box(ToQt(icon), caption, text, QMessageBox::Ok, parent);
    // Runs its own event loop and returns when the user has closed the box.
    box.exec();
}

QString MessageBox::ProgramCaption()
{
    const QString path = QCoreApplication::applicationFilePath();
    // completeBaseName cuts only the last suffix: "a.b.exe" gives "a.b".
    return path.isEmpty() ? QStringLiteral("corvinet") : QFileInfo(path).completeBaseName();
}

void MessageBox::SetTestMode(bool on) { g_testMode = on; }
void MessageBox::SetHook(std::function<void(const ShownMessage&)> hook) { g_hook = std::move(hook); }
const std::vector<ShownMessage>& MessageBox::Shown() { return g_shown; }
void MessageBox::ClearShown() { g_shown.clear(); }
