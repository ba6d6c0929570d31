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

// True when the bus has a notification service running, or one it can start.
bool HasNotificationService(const QDBusConnection& bus);

// Sends the notification without waiting for the answer, so that a slow
// service never holds up the window; onFailure runs (on context's thread)
// when the call could not be sent or the service answered with an error.
void SendNotification(const QDBusConnection& bus, const DesktopNotification& notification, QObject* context,
                      std::function<void()> onFailure);
