#pragma once
// The network and router watch on the window's thread: its two sockets
// waited on by the event loop through socket notifiers, and a single-shot
// timer armed only while a check started by an event waits to be due. The
// checks themselves run where every operation runs, on the worker.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/network_watcher.h"

class QSocketNotifier;

class NetworkNotifiers final : public QObject {
public:
    struct Hooks {
        std::function<void(const CheckCause&)> check;     // a check is due; CheckEnded says when it is over
        std::function<void(const WatchProblem&)> problem; // a socket could not be opened, said once
        std::function<void()> watchingChanged;            // Watching() tells something new
    };
    NetworkNotifiers(std::shared_ptr<const Clock> clock, Hooks hooks, QObject* parent = nullptr);
    ~NetworkNotifiers() override;

    // The settings in force: the sockets opened or closed accordingly.
    void Apply(const Settings& settings);
    void AddressChecked(const Text& address) { m_watcher.AddressChecked(address); }
    // The check the hook was given has ended; found: the check page gave an address.
    void CheckEnded(bool found);
    // The periodic tick came: what could not be opened is tried again.
    void AtTick();
    WatchedSources Watching() const { return m_watcher.Watching(); }

private:
    void Follow();
    void Ready(void (NetworkWatcher::*take)());
    void Rearm();
    void SayIfWatchingChanged();

    NetworkWatcher m_watcher;
    Hooks m_hooks;
    std::unique_ptr<QSocketNotifier> m_netlink;
    std::unique_ptr<QSocketNotifier> m_announcements;
    QTimer m_due;
    WatchedSources m_shown;
};
