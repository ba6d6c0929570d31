#include "core/network_watcher.h"

#include <algorithm>
#include <utility>

#include "core/ipv4.h"

NetworkWatcher::NetworkWatcher(std::shared_ptr<const Clock> clock, std::uint16_t port)
    : m_clock(std::move(clock)), m_port(port)
{
}

NetworkWatcher::~NetworkWatcher() = default;

std::vector<WatchProblem> NetworkWatcher::Configure(const Settings& settings)
{
    std::vector<WatchProblem> problems;
    m_namedRouter = ParseDottedQuad(settings.router);
    if (!WatchWanted(settings)) {
        m_netlink.reset();
        m_announcements.reset();
        m_asking = Asking::Nothing;
        m_state.Clear();
        m_decider.Drop();
        return problems;
    }
    if (!m_netlink)
        OpenNetlink(problems);
    if (!m_announcements)
        OpenAnnouncements(problems);
    return problems;
}

void NetworkWatcher::OpenNetlink(std::vector<WatchProblem>& problems)
{
    auto socket = std::make_unique<NetlinkWatchSocket>();
    if (socket->Fd() < 0) {
        if (!std::exchange(m_saidNetwork, true))
            problems.push_back({WatchProblem::Source::Network, socket->Error()});
        return;
    }
    m_netlink = std::move(socket);
    AskTables();
}

void NetworkWatcher::OpenAnnouncements(std::vector<WatchProblem>& problems)
{
    auto socket = std::make_unique<AnnouncementSocket>(m_port);
    if (socket->Fd() < 0) {
        if (!std::exchange(m_saidRouterPort, true))
            problems.push_back({WatchProblem::Source::RouterPort, socket->Error()});
        return;
    }
    // Without a route for multicast yet (no network at start), the group is
    // joined at a later change of the network; unicast counts meanwhile.
    socket->JoinAllHosts();
    m_announcements = std::move(socket);
}

void NetworkWatcher::AskTables()
{
    // What the tables hold now is the baseline: only what changes after counts.
    m_state.Clear();
    m_asking = m_netlink->RequestAddresses() ? Asking::Addresses : Asking::Nothing;
}

int NetworkWatcher::NetlinkFd() const { return m_netlink ? m_netlink->Fd() : -1; }

int NetworkWatcher::AnnouncementFd() const { return m_announcements ? m_announcements->Fd() : -1; }

void NetworkWatcher::NetlinkReadable()
{
    if (!m_netlink)
        return;
    // At most a few messages a call: a flood of news cannot hold up the loop,
    // which comes back while more wait.
    for (int round = 0; round < 16; ++round) {
        const NetlinkWatchSocket::Reading reading = m_netlink->Read();
        if (reading.overrun) {
            // News were lost: something happened, and the tables are asked afresh.
            m_decider.NetworkChanged(m_clock->MonotonicNow());
            AskTables();
            return;
        }
        if (reading.items.empty())
            return;
        TakeNetlinkItems(reading);
    }
}

void NetworkWatcher::TakeNetlinkItems(const NetlinkWatchSocket::Reading& reading)
{
    bool changed = false;
    for (const NetlinkItem& item : reading.items) {
        switch (item.kind) {
        case NetlinkItem::Kind::DumpInterrupted:
            if (reading.answer) {
                AskTables();
                return;
            }
            break;
        case NetlinkItem::Kind::DumpDone:
            if (reading.answer && m_asking == Asking::Addresses)
                m_asking = m_netlink->RequestRoutes() ? Asking::Routes : Asking::Nothing;
            else if (reading.answer)
                m_asking = Asking::Nothing;
            break;
        default: changed = m_state.Apply(item, reading.answer) || changed; break;
        }
    }
    if (!changed)
        return;
    m_decider.NetworkChanged(m_clock->MonotonicNow());
    // A network that just came up may now carry the router's multicast.
    if (m_announcements)
        m_announcements->JoinAllHosts();
}

void NetworkWatcher::AnnouncementReadable()
{
    if (!m_announcements)
        return;
    const std::optional<std::uint32_t> router = Router();
    for (const AnnouncementSocket::Datagram& datagram : m_announcements->Read()) {
        // Anyone on the LAN may send here: only the router is heard.
        if (!router || datagram.source != *router)
            continue;
        if (const std::optional<RouterAnnouncement> announcement = ReadRouterAnnouncement(datagram.bytes))
            m_decider.RouterAnnounced(m_clock->MonotonicNow(), announcement->address, datagram.source);
    }
}

void NetworkWatcher::AddressChecked(const Text& address) { m_decider.AddressChecked(address); }

std::optional<std::chrono::milliseconds> NetworkWatcher::UntilDue() const
{
    const std::optional<Clock::Monotonic::time_point> due = m_decider.Due();
    if (!due)
        return std::nullopt;
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*due - m_clock->MonotonicNow()));
}

std::optional<CheckCause> NetworkWatcher::TakeDue() { return m_decider.TakeDue(m_clock->MonotonicNow()); }

std::optional<std::uint32_t> NetworkWatcher::Router() const
{
    return m_namedRouter ? m_namedRouter : m_state.Gateway();
}

WatchedSources NetworkWatcher::Watching() const
{
    WatchedSources sources;
    sources.network = m_netlink != nullptr;
    sources.router = m_announcements != nullptr;
    if (sources.router)
        sources.routerAddress = Router();
    return sources;
}
