#pragma once
// Balloons through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).

#include <QDBusConnection>
#include <QString>
#include <functional>

class QObject;

struct DesktopNotification {
    QString summary;
    QString body;
    int timeoutMs = 0;
    bool failure = false; // shown with the desktop's error icon
};

// Sends the notification to the service, which the bus starts where it is
// not yet running, without waiting on the bus or the service: neither ever
// holds up the window. onFailure runs (on context's thread) when the call
// could not be sent, no service is there or can be started, or the service
// answered with an error.
void SendNotification(const QDBusConnection& bus, const DesktopNotification& notification, QObject* context,
                      std::function<void()> onFailure);
