#pragma once
// Tells when the desktop's notification area may have gone or come back (a
// panel restart), from what the desktop itself announces: the X11 tray
// selection's owner changing, or the StatusNotifier watcher's name moving
// on the session bus. Nothing is asked between those moments, so a window
// left in the tray for months does not wake up to look.

#include <QDBusConnection>
#include <QObject>
#include <functional>

class TrayAreaWatch : public QObject {
    Q_OBJECT

public:
    // onChange may run for a change that turns out to be none: the owner
    // asks Qt for the state again.
    TrayAreaWatch(const QDBusConnection& bus, std::function<void()> onChange, QObject* parent = nullptr);

    // The bus name a StatusNotifier host's watcher takes.
    static const char* const kWatcherName;

private slots:
    // Connected by name: see the constructor.
    void OnAreaChanged() { m_onChange(); }

private:
    std::function<void()> m_onChange;
};
