#pragma once
// The tray icon on the desktop's notification area, through Qt.

#include <QIcon>
#include <QSystemTrayIcon>

#include "engine/tray.h"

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
};
