/*
 * Drives a NetworkWatcher from the Qt event loop. A readable socket, a tick or new settings reach
 * the watcher first; then the notifiers are matched to its descriptors, the timer is set for its
 * next due time, and a change in what is watched is reported. When the timer runs out, a check
 * that is due goes to the hook, and its outcome comes back through CheckEnded.
 */
#include "window/network_notifiers.h"

#include <QSocketNotifier>
#include <algorithm>

NetworkNotifiers::NetworkNotifiers(std::shared_ptr<const Clock> clock, Hooks hooks, QObject* parent)
    : QObject(parent), m_watcher(std::move(clock)), m_hooks(std::move(hooks))
{
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, [this] {
        if (const std::optional<CheckCause> cause = m_watcher.TakeDue())
            m_hooks.check(*cause);
        // The timer is single-shot, so whatever is still waiting needs it started anew.
        Rearm();
    });
}

NetworkNotifiers::~NetworkNotifiers() = default;

void NetworkNotifiers::Apply(const Settings& settings)
{
    for (const WatchProblem& problem : m_watcher.Configure(settings))
        m_hooks.problem(problem);
    Follow();
    Rearm();
    SayIfWatchingChanged();
}

void NetworkNotifiers::Follow()
{
    // A notifier for each descriptor the watch has now; Configure may have
    // opened, closed or opened anew.
    const auto follow = [this](std::unique_ptr<QSocketNotifier>& notifier, int fd, void (NetworkWatcher::*take)()) {
        if (notifier && notifier->socket() == fd)
            return;
        // A negative descriptor means nothing to wait on, so the old notifier goes and none
        // replaces it.
        notifier.reset();
        if (fd < 0)
            return;
        notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, take] { Ready(take); });
    };
    follow(m_netlink, m_watcher.NetlinkFd(), &NetworkWatcher::NetlinkReadable);
    follow(m_announcements, m_watcher.AnnouncementFd(), &NetworkWatcher::AnnouncementReadable);
}

void NetworkNotifiers::Ready(void (NetworkWatcher::*take)())
{
    (m_watcher.*take)();
    // A change of the network may have opened the port or moved it.
    Follow();
    Rearm();
    SayIfWatchingChanged();
}

void NetworkNotifiers::CheckEnded(bool found)
{
    m_watcher.CheckEnded(found);
    Rearm();
}

void NetworkNotifiers::AtTick()
{
    m_watcher.AtTick();
    Follow();
    Rearm();
    SayIfWatchingChanged();
}

void NetworkNotifiers::Rearm()
{
    const std::optional<std::chrono::milliseconds> left = m_watcher.UntilDue();
    if (!left) {
        m_due.stop();
        return;
    }
    // The cap keeps the cast within int and splits long waits: 150,000 ms is run as 60,000, 60,000
    // and 30,000, each timeout arming the next.
    m_due.start(static_cast<int>(std::min<long long>(left->count(), 60'000)));
}

void NetworkNotifiers::SayIfWatchingChanged()
{
    const WatchedSources watching = m_watcher.Watching();
    if (watching == m_shown)
        return;
    // Stored before the hook is called, so a hook that leads back here finds no change.
    m_shown = watching;
    m_hooks.watchingChanged();
}
