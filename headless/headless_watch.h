#pragma once
// The network and router watch in the headless poll loop: its two sockets
// are waited on beside the timer and the signals, and the loop's wait ends
// early only while a check started by an event is due.

#include <memory>
#include <poll.h>

#include "core/network_watcher.h"

class ErrorOutput;
class Updater;

class HeadlessWatch {
public:
    explicit HeadlessWatch(ErrorOutput& errors);
    ~HeadlessWatch();
    HeadlessWatch(const HeadlessWatch&) = delete;
    HeadlessWatch& operator=(const HeadlessWatch&) = delete;

    // The settings a configuration read put in force: the sockets opened or
    // closed; one that cannot be opened is said once, in the log and on
    // standard error.
    void Apply(const Settings& settings, Updater& updater);

    // The two entries of the loop's poll; a closed socket's fd is -1, which
    // poll passes over.
    pollfd NetlinkPoll() const { return {m_watcher.NetlinkFd(), POLLIN, 0}; }
    pollfd AnnouncementPoll() const { return {m_watcher.AnnouncementFd(), POLLIN, 0}; }
    // The poll's time-out: until a waiting check is due, -1 while none waits.
    int PollTimeoutMs() const;
    // What the poll found ready.
    void TakeReady(const pollfd& netlink, const pollfd& announcements);
    // Runs the check due by now, if one is.
    void RunDueCheck(Updater& updater);
    // The periodic tick came: what could not be opened is tried again.
    void AtTick();

    NetworkWatcher& Watcher() { return m_watcher; }

private:
    ErrorOutput& m_errors;
    NetworkWatcher m_watcher;
};

// Why a socket of the watch could not be opened, as the line standard error gets.
std::string WatchProblemText(const WatchProblem& problem);
