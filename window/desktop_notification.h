#pragma once
// Balloons for desktops whose notification area shows none (Qt reports no
// message support): the freedesktop notification service on the session bus
// shows them instead.

#include <QDBusConnection>
#include <QString>

// True when the bus has a notification service running, or one it can start.
bool HasNotificationService(const QDBusConnection& bus);

// Sends the balloon as a notification, with the same title, text and time-out,
// and does not wait for the answer: a slow service never holds up the window.
// False when the message could not be sent.
bool SendNotification(const QDBusConnection& bus, const QString& title, const QString& text, int timeoutMs);
