#include "window/qt_tray_icon.h"

#include <QApplication>

#include "window/desktop_notification.h"

std::vector<int> TrayClicks::MessagesFor(QSystemTrayIcon::ActivationReason reason, qint64 nowMs)
{
    const int message = QtTrayIcon::MouseMessageFor(reason);
    if (reason == QSystemTrayIcon::DoubleClick) {
        m_lastClickMs = -1;
        return {message};
    }
    if (reason != QSystemTrayIcon::Trigger)
        return message != 0 ? std::vector<int>{message} : std::vector<int>{};
    if (m_lastClickMs >= 0 && nowMs - m_lastClickMs <= m_doubleClickMs) {
        m_lastClickMs = -1;
        return {message, TrayIcon::kLeftButtonDoubleClick};
    }
    m_lastClickMs = nowMs;
    return {message};
}

QtTrayIcon::QtTrayIcon(const QIcon& icon) : m_icon(icon), m_clicks(QApplication::doubleClickInterval())
{
    m_clock.start();
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason reason) {
        for (const int message : m_clicks.MessagesFor(reason, m_clock.elapsed()))
            if (onMouse)
                onMouse(message);
    });

    const auto addCommand = [this](const QString& text, Command command) {
        QObject::connect(m_menu.addAction(text), &QAction::triggered, &m_icon, [this, command] {
            if (onCommand)
                onCommand(command);
        });
    };
    addCommand(QStringLiteral("Развернуть"), Command::Restore);
    addCommand(QStringLiteral("Синхр.IP зон"), Command::Sync);
    m_menu.addSeparator();
    addCommand(QStringLiteral("Выход"), Command::Exit);
    m_icon.setContextMenu(&m_menu);
}

bool QtTrayIcon::IsAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayIcon::Add(const std::string& tipUtf8)
{
    m_icon.setToolTip(QString::fromStdString(tipUtf8));
    m_icon.show();
}

void QtTrayIcon::Remove() { m_icon.hide(); }

bool QtTrayIcon::IsShown() const { return m_icon.isVisible(); }

void QtTrayIcon::ShowMessage(const std::string& titleUtf8, const std::string& textUtf8, int timeoutMs)
{
    const QString title = QString::fromStdString(titleUtf8);
    const QString text = QString::fromStdString(textUtf8);
    if (!m_showsMessages.value_or(QSystemTrayIcon::supportsMessages())) {
        const QDBusConnection bus = m_bus ? *m_bus : QDBusConnection::sessionBus();
        if (HasNotificationService(bus) && SendNotification(bus, title, text, timeoutMs))
            return;
    }
    m_icon.showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
}

void QtTrayIcon::SetTip(const std::string& tipUtf8) { m_icon.setToolTip(QString::fromStdString(tipUtf8)); }

int QtTrayIcon::MouseMessageFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::DoubleClick: return TrayIcon::kLeftButtonDoubleClick;
    case QSystemTrayIcon::Trigger: return TrayIcon::kLeftButtonUp;
    case QSystemTrayIcon::Context: return TrayIcon::kRightButtonUp;
    case QSystemTrayIcon::MiddleClick: return TrayIcon::kMiddleButtonUp;
    case QSystemTrayIcon::Unknown: break;
    }
    return 0;
}
