#pragma once
// Watching the network and the router between checks: the two sockets, what
// they say made into the state of the machine's network and into the checks
// the decider lets start. A front-end waits on the two descriptors where it
// already waits (a poll loop, an event loop), says when one is ready, wakes
// at Due() and runs the check TakeDue() gives. Nothing runs while nothing
// happens: no thread, no timer of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/check_decider.h"
#include "core/clock.h"
#include "core/network_state.h"
#include "core/router_announcement.h"
#include "core/settings.h"
#include "core/watch_sockets.h"
#include "core/watch_types.h"

class NetworkWatcher {
public:
    explicit NetworkWatcher(std::shared_ptr<const Clock> clock, std::uint16_t port = kAnnouncementPort);
    ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    // Opens what the settings ask for and closes what they no longer do;
    // a socket that failed before is tried again. The problems not said
    // before in this run, each once.
    std::vector<WatchProblem> Configure(const Settings& settings);

    // The descriptors to wait on for reading; -1 while closed. Configure
    // may change them.
    int NetlinkFd() const;
    int AnnouncementFd() const;

    // A descriptor is ready: what it holds is taken.
    void NetlinkReadable();
    void AnnouncementReadable();

    // The check page's answer: the router announcing it is nothing new.
    void AddressChecked(const Text& address);

    // How long until a waiting check is due (0: it is), nothing while none waits.
    std::optional<std::chrono::milliseconds> UntilDue() const;
    // The cause of the check due now, if one is.
    std::optional<CheckCause> TakeDue();

    WatchedSources Watching() const;

private:
    void OpenNetlink(std::vector<WatchProblem>& problems);
    void OpenAnnouncements(std::vector<WatchProblem>& problems);
    void AskTables();
    void TakeNetlinkItems(const NetlinkWatchSocket::Reading& reading);
    std::optional<std::uint32_t> Router() const;

    std::shared_ptr<const Clock> m_clock;
    std::uint16_t m_port;
    std::unique_ptr<NetlinkWatchSocket> m_netlink;
    std::unique_ptr<AnnouncementSocket> m_announcements;
    NetworkState m_state;
    CheckDecider m_decider;
    std::optional<std::uint32_t> m_namedRouter;
    // Which table is being asked for: the addresses first, then the routes.
    enum class Asking { Nothing, Addresses, Routes } m_asking = Asking::Nothing;
    bool m_saidNetwork = false;
    bool m_saidRouterPort = false;
};
