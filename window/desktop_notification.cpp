#include "window/desktop_notification.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>
#include <QVariantMap>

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

bool SendNotification(const QDBusConnection& bus, const QString& title, const QString& text, int timeoutMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("corvinet") // application name
         << 0u                         // replaces no earlier notification
         << QStringLiteral("corvinet") // icon, from the icon theme
         << title << text << QStringList() << QVariantMap() << timeoutMs;
    return QDBusConnection(bus).send(call);
}
