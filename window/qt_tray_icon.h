#pragma once
// The tray icon on the desktop's notification area, through Qt.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <memory>
#include <optional>
#include <vector>

#include "window/tray.h"

class TrayAreaWatch;

// Notification areas spoken to over D-Bus report every click as a single
// activation and never a double click, so a window hidden there could never
// come back. Two single clicks within the desktop's double-click time are
// taken as the double click they were.
class TrayClicks {
public:
    explicit TrayClicks(int doubleClickMs) : m_doubleClickMs(doubleClickMs) {}

    // The mouse messages for one activation reported at nowMs.
    std::vector<int> MessagesFor(QSystemTrayIcon::ActivationReason reason, qint64 nowMs);

private:
    int m_doubleClickMs;
    qint64 m_lastClickMs = -1;
};

class QtTrayIcon final : public TrayIcon {
public:
    explicit QtTrayIcon(const QIcon& icon);
    ~QtTrayIcon() override;

    void FollowArea() override;
    bool IsAvailable() const override;
    void Add(const std::string& tipUtf8) override;
    void Remove() override;
    bool IsShown() const override;
    void ShowMessage(const std::string& titleUtf8, const std::string& textUtf8, int timeoutMs, bool failure) override;
    void SetTip(const std::string& tipUtf8) override;
    void SetFailing(bool failing) override;
    // The icon shown now, for tests.
    QIcon Icon() const { return m_icon.icon(); }
    // Asks Qt whether the notification area went or came, and tells the
    // owner when it did.
    void CheckAvailability();

    // The icon's context menu, for tests.
    QMenu& Menu() { return m_menu; }
    // Where the desktop's notification service and tray watcher are looked
    // for; the session bus, joined when first needed, unless a test names
    // another.
    void SetSessionBus(const QDBusConnection& bus);
    // How many balloons Qt drew itself, for want of the service.
    int QtBalloons() const { return m_qtBalloons; }

    // The mouse message the owner expects for what Qt reports; 0 for
    // anything it does not tell apart.
    static int MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

private:
    // Declared before the icon, which refers to it until its own end.
    QMenu m_menu;
    QSystemTrayIcon m_icon;
    std::optional<QDBusConnection> m_bus;
    int m_qtBalloons = 0;
    TrayClicks m_clicks;
    QElapsedTimer m_clock;
    QIcon m_normalIcon;
    QIcon m_failureIcon; // drawn at the first failure
    bool m_failing = false;
    bool m_themeLooked = false;
    // Platforms that draw no desktop never have an area to come or go.
    bool m_desktop = false;
    bool m_following = false;
    bool m_available = false;
    std::unique_ptr<TrayAreaWatch> m_areaWatch;
};
