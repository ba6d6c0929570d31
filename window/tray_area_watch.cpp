#include "window/tray_area_watch.h"

#include <QDBusServiceWatcher>
#include <QGuiApplication>

const char* const TrayAreaWatch::kWatcherName = "org.kde.StatusNotifierWatcher";

TrayAreaWatch::TrayAreaWatch(const QDBusConnection& bus, std::function<void()> onChange, QObject* parent)
    : QObject(parent), m_onChange(std::move(onChange))
{
    // Desktops that keep icons over D-Bus announce their watcher's coming
    // and going as a change of the name's owner.
    if (bus.isConnected()) {
        auto* watcher = new QDBusServiceWatcher(QString::fromLatin1(kWatcherName), bus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &TrayAreaWatch::OnAreaChanged);
    }

    // On X11, Qt's platform plugin follows the tray selection's owner and
    // says so with a signal of its native interface. That object is a
    // QObject (its only base) whose class Qt ships no public header for,
    // so the signal is found by name, as Qt's own tray icon finds it.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface());
    const char* const signature = "systemTrayWindowChanged(QScreen*)";
    if (native == nullptr || native->metaObject()->indexOfSignal(signature) < 0)
        return;
    // Queued: the plugin's own listeners, Qt's tray icon among them, have
    // settled the new owner by the time the state is asked again.
    connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(OnAreaChanged()), Qt::QueuedConnection);
}
