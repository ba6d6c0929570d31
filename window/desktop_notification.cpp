#include "window/desktop_notification.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

#include "core/application_id.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

bool HasNotificationService(const QDBusConnection& bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kService).value())
        return true;
    // Many desktops start their notification daemon on the first call.
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

void SendNotification(const QDBusConnection& bus, const DesktopNotification& notification, QObject* context,
                      std::function<void()> onFailure)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The desktop shows the notification under the menu entry's name and icon.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QString::fromLatin1(kApplicationId)}};
    call << QStringLiteral("corvinet") // application name
         << 0u                         // replaces no earlier notification
         << (notification.failure ? QStringLiteral("dialog-error") : QStringLiteral("dialog-information"))
         << notification.summary << notification.body << QStringList() << hints << notification.timeoutMs;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection(bus).asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, onFailure = std::move(onFailure)] {
        if (watcher->isError() && onFailure)
            onFailure();
        watcher->deleteLater();
    });
}
