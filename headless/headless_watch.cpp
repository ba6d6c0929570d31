/*
 * Ties a NetworkWatcher into a poll loop run from one thread. Apply hands it the settings and
 * reports each watch problem twice, through the updater and on standard error. In a round of the
 * loop the two poll entries and PollTimeoutMs shape the wait, TakeReady passes on what arrived,
 * and RunDueCheck runs the check that has come due and tells the watcher how it ended.
 */
#include "headless/headless_watch.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/updater.h"
#include "headless/error_output.h"

std::string WatchProblemText(const WatchProblem& problem)
{
    const std::string reason = std::strerror(problem.error);
    switch (problem.source) {
    case WatchProblem::Source::Network:
        return "corvinet: cannot watch this machine's network (netlink: " + reason
            + "); its changes are seen at the periodic checks only";
    case WatchProblem::Source::RouterPort:
        return "corvinet: cannot listen for the router's announcements on UDP port " + std::to_string(kAnnouncementPort)
            + " (" + reason + "); they go unheard, the periodic checks go on";
    case WatchProblem::Source::RouterUnknown:
        return "corvinet: cannot tell the router without netlink (/proc/net/route: " + reason
            + "); its announcements go unheard until <router> is set in config.ini";
    }
    return std::string();
}

HeadlessWatch::HeadlessWatch(ErrorOutput& errors) : m_errors(errors), m_watcher(std::make_shared<SystemClock>()) {}

HeadlessWatch::~HeadlessWatch() = default;

void HeadlessWatch::Apply(const Settings& settings, Updater& updater)
{
    for (const WatchProblem& problem : m_watcher.Configure(settings)) {
        updater.SayWatchProblem(problem);
        // The rest works: a warning, not a failure.
        m_errors.Say(JournalPriority::Warning, WatchProblemText(problem));
    }
}

int HeadlessWatch::PollTimeoutMs() const
{
    // The cap keeps the count within an int: with 90,000 ms left the wait is 60,000 ms, and the
    // next call works out what remains.
    const std::optional<std::chrono::milliseconds> left = m_watcher.UntilDue();
    return left ? static_cast<int>(std::min<long long>(left->count(), 60'000)) : -1;
}

void HeadlessWatch::TakeReady(const pollfd& netlink, const pollfd& announcements)
{
    // poll reports POLLERR without being asked for it; if it were passed over, a pending socket
    // error would end the following waits at once.
    if ((netlink.revents & (POLLIN | POLLERR)) != 0)
        m_watcher.NetlinkReadable();
    if ((announcements.revents & (POLLIN | POLLERR)) != 0)
        m_watcher.AnnouncementReadable();
}

void HeadlessWatch::RunDueCheck(Updater& updater)
{
    // A cause taken here is answered by CheckEnded, whether or not the check found an address.
    if (const std::optional<CheckCause> cause = m_watcher.TakeDue())
        m_watcher.CheckEnded(updater.EventCheck(*cause).addressFound);
}

void HeadlessWatch::AtTick() { m_watcher.AtTick(); }
