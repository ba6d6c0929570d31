#pragma once
// Watching the network and the router between checks: the two sockets, what
// they say made into the state of the machine's network and into the checks
// the decider lets start. A front-end waits on the two descriptors where it
// already waits (a poll loop, an event loop), says when one is ready, wakes
// at Due(), runs the check TakeDue() gives and says when it has ended, and
// says when its periodic tick came. Nothing runs while nothing happens: no
// thread, no timer of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/check_decider.h"
#include "core/clock.h"
#include "core/netlink_tables.h"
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

    // The descriptors to wait on for reading; -1 while closed. Configure,
    // the readers and AtTick may change them.
    int NetlinkFd() const;
    int AnnouncementFd() const;

    // A descriptor is ready: what it holds is taken. A change of the network
    // also tries the port again if it could not be had, and the all-hosts
    // group if it could not be joined.
    void NetlinkReadable();
    void AnnouncementReadable();

    // The periodic tick came: the port is tried again if it could not be
    // had, and without netlink the default gateway is read again.
    void AtTick();

    // The check page's answer: the router announcing it is nothing new.
    void AddressChecked(const Text& address);

    // How long until a waiting check is due (0: it is), nothing while none
    // waits or one runs.
    std::optional<std::chrono::milliseconds> UntilDue() const;
    // The cause of the check due now, if one is; it runs until CheckEnded.
    std::optional<CheckCause> TakeDue();
    // The check TakeDue gave is over; found: the check page gave an address.
    void CheckEnded(bool found);

    WatchedSources Watching() const;

private:
    void OpenNetlink(std::vector<WatchProblem>& problems);
    void OpenAnnouncements(std::vector<WatchProblem>& problems);
    void TryPortAgain();
    void MoveToGroup();
    void AskTables();
    void Send(NetlinkTables::Request request);
    void NetworkChanged();
    void ReadGateway();
    bool RouterKnowable() const;
    std::optional<std::uint32_t> Router() const;

    std::shared_ptr<const Clock> m_clock;
    std::uint16_t m_port;
    bool m_wanted = false;
    std::unique_ptr<NetlinkWatchSocket> m_netlink;
    std::unique_ptr<AnnouncementSocket> m_announcements;
    NetlinkTables m_tables;
    CheckDecider m_decider;
    std::optional<std::uint32_t> m_namedRouter;
    // Without netlink: the gateway as /proc/net/route last showed it, and
    // whether it could be read at all.
    std::optional<std::uint32_t> m_readGateway;
    bool m_routeTableReadable = false;
    int m_routeTableError = 0;
    bool m_saidNetwork = false;
    bool m_saidRouterPort = false;
    bool m_saidRouterUnknown = false;
};
