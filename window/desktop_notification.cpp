/*
 * Sends one notification as an asynchronous D-Bus call and learns the outcome through a watcher.
 * The watcher is a child of context, so if context is destroyed first, onFailure does not run.
 */
#include "window/desktop_notification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include "core/application_id.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

void SendNotification(const QDBusConnection& bus, const DesktopNotification& notification, QObject* context,
                      std::function<void()> onFailure)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The desktop shows the notification under the menu entry's name and icon.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId)}};
    // Order and types must match the Notify signature: 0u travels as an unsigned integer, where a
    // plain 0 would go as a signed one.
    call << QStringLiteral("corvinet") // application name
         << 0u                         // replaces no earlier notification
         << (notification.failure ? QStringLiteral("dialog-error") : QStringLiteral("dialog-information"))
         << notification.summary << notification.body << QStringList() << hints << notification.timeoutMs;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, onFailure = std::move(onFailure)] {
        if (watcher->isError() && onFailure)
            onFailure();
        // Deferred because this runs inside the watcher's own signal; deleting it here would
        // destroy the sender while it is still emitting.
        watcher->deleteLater();
    });
}
