#pragma once
// The tray icon on the desktop's notification area, through Qt.

#include <QElapsedTimer>
#include <QIcon>
#include <QSystemTrayIcon>
#include <vector>

#include "window/tray.h"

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

    bool IsAvailable() const override;
    void Add(const std::string& tipUtf8) override;
    void Remove() override;
    bool IsShown() const override;
    void ShowMessage(const std::string& titleUtf8, const std::string& textUtf8, int timeoutMs) override;

    // The mouse message the owner expects for what Qt reports; 0 for
    // anything it does not tell apart.
    static int MouseMessageFor(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon m_icon;
    TrayClicks m_clicks;
    QElapsedTimer m_clock;
};
