#include "window/qt_tray_icon.h"

#include <QApplication>
#include <QTimer>
#include <utility>

#include "core/application_id.h"
#include "window/desktop_notification.h"
#include "window/extra_settings_dlg.h"
#include "window/failure_icon.h"
#include "window/tray_area_watch.h"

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

QtTrayIcon::QtTrayIcon(const QIcon& icon)
    : m_icon(icon), m_clicks(QApplication::doubleClickInterval()), m_normalIcon(icon)
{
    m_clock.start();
    const QString platform = QGuiApplication::platformName();
    m_desktop = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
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
    addCommand(QString::fromUtf8(kExtraSettingsItem), Command::ExtraSettings);
    m_menu.addSeparator();
    addCommand(QStringLiteral("Развернуть"), Command::Restore);
    addCommand(QStringLiteral("Синхр.IP зон"), Command::Sync);
    m_menu.addSeparator();
    addCommand(QStringLiteral("Выход"), Command::Exit);
    m_icon.setContextMenu(&m_menu);
}

QtTrayIcon::~QtTrayIcon() = default;

void QtTrayIcon::SetSessionBus(const QDBusConnection& bus)
{
    m_bus = bus;
    if (m_following)
        m_areaWatch = std::make_unique<TrayAreaWatch>(bus, [this] { CheckAvailability(); });
}

void QtTrayIcon::FollowArea()
{
    if (std::exchange(m_following, true))
        return;
    // Qt's tray icon says nothing when the panel holding the notification
    // area restarts; the desktop's own announcements are followed instead.
    // Not at start: asking whether there is an area, and joining the session
    // bus to hear of it (a connection and a thread of Qt's), wait until the
    // window first goes there, which a window left open never does.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    if (!m_bus && m_desktop)
        m_bus = QDBusConnection::sessionBus();
    if (m_bus)
        m_areaWatch = std::make_unique<TrayAreaWatch>(*m_bus, [this] { CheckAvailability(); });
}

bool QtTrayIcon::IsAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayIcon::Add(const std::string& tipUtf8)
{
    if (!m_themeLooked) {
        // The icon theme's own drawing where one is installed; looked up
        // when the icon is first shown, not at every start.
        m_themeLooked = true;
        const QString themeName = QString::fromLatin1(kApplicationId);
        if (QIcon::hasThemeIcon(themeName)) {
            m_normalIcon = QIcon::fromTheme(themeName);
            m_failureIcon = QIcon();
            m_icon.setIcon(m_failing ? FailureIcon(m_normalIcon) : m_normalIcon);
        }
    }
    m_icon.setToolTip(QString::fromStdString(tipUtf8));
    m_icon.show();
}

void QtTrayIcon::Remove() { m_icon.hide(); }

bool QtTrayIcon::IsShown() const { return m_icon.isVisible(); }

void QtTrayIcon::ShowMessage(const std::string& titleUtf8, const std::string& textUtf8, int timeoutMs, bool failure)
{
    const QString title = QString::fromStdString(titleUtf8);
    const QString text = QString::fromStdString(textUtf8);
    const auto drawOwn = [this, title, text, timeoutMs, failure] {
        ++m_qtBalloons;
        m_icon.showMessage(title, text, failure ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information, timeoutMs);
    };
    // The desktop's own service shows them as the user set it up, with a
    // tray or without one; Qt draws its own only where there is none. Not
    // asked first: each question would be one more wait on the bus.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    SendNotification(*m_bus, {title, text, timeoutMs, failure}, &m_icon, drawOwn);
}

void QtTrayIcon::SetTip(const std::string& tipUtf8) { m_icon.setToolTip(QString::fromStdString(tipUtf8)); }

void QtTrayIcon::SetFailing(bool failing)
{
    if (failing == m_failing)
        return;
    m_failing = failing;
    if (failing && m_failureIcon.isNull())
        m_failureIcon = FailureIcon(m_normalIcon);
    m_icon.setIcon(failing ? m_failureIcon : m_normalIcon);
}

void QtTrayIcon::CheckAvailability()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == m_available)
        return;
    m_available = available;
    // An icon shown on the old area is put onto the new one afresh.
    if (m_icon.isVisible())
        m_icon.hide();
    if (onAvailabilityChanged)
        onAvailabilityChanged();
    // A new area may take its selection before it takes icons: the icon is
    // docked once more when it has settled.
    if (available) {
        QTimer::singleShot(1500, &m_icon, [this] {
            if (m_icon.isVisible()) {
                m_icon.hide();
                m_icon.show();
            }
        });
    }
}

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
