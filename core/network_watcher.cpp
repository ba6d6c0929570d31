/*
 * Listens for changes of the network and for the router's announcements, and passes both with the
 * current time to m_decider, which holds when a check is due. Configure opens or drops the two
 * sockets; NetlinkReadable and AnnouncementReadable empty them. Netlink items go through m_tables,
 * whose gateway tells which sender is the router; while netlink is not open, the gateway is read
 * from the route table instead. Either source may fail to open without stopping the other, and
 * each kind of problem is reported once.
 */
#include "core/network_watcher.h"

#include <algorithm>
#include <utility>

#include "core/ipv4.h"
#include "core/route_table.h"

NetworkWatcher::NetworkWatcher(std::shared_ptr<const Clock> clock, std::uint16_t port)
    : m_clock(std::move(clock)), m_port(port)
{
}

NetworkWatcher::~NetworkWatcher() = default;

// May be called again with new settings: sockets already open stay, and those missing are tried
// again.
std::vector<WatchProblem> NetworkWatcher::Configure(const Settings& settings)
{
    std::vector<WatchProblem> problems;
    m_namedRouter = ParseDottedQuad(settings.router);
    m_wanted = WatchWanted(settings);
    // Drops the sockets and all that was learnt through them, so that switching on again starts
    // afresh. The m_said flags stay, so a problem already told is not told a second time.
    if (!m_wanted) {
        m_netlink.reset();
        m_announcements.reset();
        m_tables.Clear();
        m_decider.Drop();
        m_readGateway.reset();
        m_routeTableReadable = false;
        return problems;
    }
    if (!m_netlink)
        OpenNetlink(problems);
    if (!m_announcements)
        OpenAnnouncements(problems);
    if (!m_netlink) {
        ReadGateway();
        // Comes after ReadGateway, which sets both the readable flag and the error used here. The
        // exchange stands last, so the flag is set only when the problem is really reported.
        if (m_announcements && !RouterKnowable() && !std::exchange(m_saidRouterUnknown, true))
            problems.push_back({WatchProblem::Source::RouterUnknown, m_routeTableError});
    }
    return problems;
}

void NetworkWatcher::OpenNetlink(std::vector<WatchProblem>& problems)
{
    auto socket = std::make_unique<NetlinkWatchSocket>();
    if (socket->Fd() < 0) {
        // exchange hands back the old value: false at the first failure, which is reported, and
        // true at later ones.
        if (!std::exchange(m_saidNetwork, true))
            problems.push_back({WatchProblem::Source::Network, socket->Error()});
        return;
    }
    // The socket must be in place before AskTables, since Send works on m_netlink.
    m_netlink = std::move(socket);
    m_readGateway.reset();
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
    m_announcements = std::move(socket);
}

void NetworkWatcher::TryPortAgain()
{
    // Said once already when it failed: a later failure is no news.
    std::vector<WatchProblem> unsaid;
    if (m_wanted && !m_announcements)
        OpenAnnouncements(unsaid);
}

void NetworkWatcher::MoveToGroup()
{
    // A network that came up may now carry multicast: a socket on the group
    // takes the place of the one on every address.
    if (!m_announcements || m_announcements->OnGroup())
        return;
    // Opened while the old socket still listens, and dropped again if it did not reach the group
    // either, so a failed try costs nothing.
    auto socket = std::make_unique<AnnouncementSocket>(m_port);
    if (socket->Fd() < 0 || !socket->OnGroup())
        return;
    // Takes what still waits in the old socket, which would be lost when the next line closes it.
    AnnouncementReadable();
    m_announcements = std::move(socket);
}

void NetworkWatcher::AskTables() { Send(m_tables.AskAgain()); }

// None returns before m_netlink is touched; any other request needs it open.
void NetworkWatcher::Send(NetlinkTables::Request request)
{
    bool sent = true;
    switch (request) {
    case NetlinkTables::Request::None: return;
    case NetlinkTables::Request::Addresses: sent = m_netlink->RequestAddresses(); break;
    case NetlinkTables::Request::Routes: sent = m_netlink->RequestRoutes(); break;
    }
    // Without this m_tables would wait for an answer that never comes and hold back every later
    // request.
    if (!sent)
        m_tables.RequestFailed();
}

int NetworkWatcher::NetlinkFd() const { return m_netlink ? m_netlink->Fd() : -1; }

int NetworkWatcher::AnnouncementFd() const { return m_announcements ? m_announcements->Fd() : -1; }

void NetworkWatcher::NetlinkReadable()
{
    if (!m_netlink)
        return;
    // Gathered over all rounds, so that NetworkChanged runs once a call however many news came.
    bool changed = false;
    // At most a few messages a call: a flood of news cannot hold up the loop,
    // which comes back while more wait.
    for (int round = 0; round < 16; ++round) {
        const NetlinkWatchSocket::Reading reading = m_netlink->Read();
        if (reading.overrun) {
            // News were lost: something happened, and the tables are asked afresh.
            changed = true;
            AskTables();
            break;
        }
        if (reading.items.empty())
            break;
        const NetlinkTables::Outcome outcome = m_tables.Take(reading.items, reading.answer);
        // Sends what the answer just read calls for: the routes once the addresses are whole, or
        // the addresses again after a broken dump.
        Send(outcome.request);
        changed = outcome.changed || changed;
    }
    if (changed)
        NetworkChanged();
}

void NetworkWatcher::NetworkChanged()
{
    m_decider.NetworkChanged(m_clock->MonotonicNow());
    TryPortAgain();
    MoveToGroup();
}

void NetworkWatcher::AnnouncementReadable()
{
    if (!m_announcements)
        return;
    std::optional<std::uint32_t> router = Router();
    // Three datagrams from a sender that is not the router cost one reading of the route table,
    // not three.
    bool gatewayRead = false;
    for (const AnnouncementSocket::Datagram& datagram : m_announcements->Read()) {
        // Without netlink the gateway may have changed unseen: read again,
        // at most once for all a wake-up brings.
        if (router != datagram.source && !m_netlink && !m_namedRouter && !std::exchange(gatewayRead, true)) {
            ReadGateway();
            router = Router();
        }
        // Anyone on the LAN may send here: only the router is heard.
        if (!router || datagram.source != *router)
            continue;
        if (const std::optional<RouterAnnouncement> announcement = ReadRouterAnnouncement(datagram.bytes))
            m_decider.RouterAnnounced(m_clock->MonotonicNow(), *announcement, datagram.source);
    }
}

// Retries the port and the group, but not netlink, which only Configure opens; until then each
// tick reads the gateway anew.
void NetworkWatcher::AtTick()
{
    if (!m_wanted)
        return;
    TryPortAgain();
    MoveToGroup();
    if (!m_netlink)
        ReadGateway();
}

// An unreadable table and one without a default route both leave m_readGateway empty;
// m_routeTableReadable tells them apart.
void NetworkWatcher::ReadGateway()
{
    const RouteTableRead read = ReadRouteTable();
    m_routeTableReadable = read.text.has_value();
    m_routeTableError = read.error;
    m_readGateway = read.text ? DefaultGatewayOf(*read.text) : std::nullopt;
}

void NetworkWatcher::AddressChecked(const Text& address) { m_decider.AddressChecked(address); }

std::optional<std::chrono::milliseconds> NetworkWatcher::UntilDue() const
{
    const std::optional<Clock::Monotonic::time_point> due = m_decider.Due();
    if (!due)
        return std::nullopt;
    // Rounded up, so that a wait of this length does not end before the due time: 0.4 ms left
    // gives 1, not 0. A time already past gives 0.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::ceil<std::chrono::milliseconds>(*due - m_clock->MonotonicNow()));
}

std::optional<CheckCause> NetworkWatcher::TakeDue() { return m_decider.TakeDue(m_clock->MonotonicNow()); }

void NetworkWatcher::CheckEnded(bool found) { m_decider.CheckEnded(m_clock->MonotonicNow(), found); }

// Asks whether the router could be found out, not whether there is one now: a readable table
// without a default route counts.
bool NetworkWatcher::RouterKnowable() const { return m_namedRouter || m_netlink || m_routeTableReadable; }

std::optional<std::uint32_t> NetworkWatcher::Router() const
{
    // A router named in the settings goes before whatever the system's tables say.
    if (m_namedRouter)
        return m_namedRouter;
    return m_netlink ? m_tables.Gateway() : m_readGateway;
}

WatchedSources NetworkWatcher::Watching() const
{
    WatchedSources sources;
    sources.network = m_netlink != nullptr;
    sources.router = m_announcements != nullptr && RouterKnowable();
    // routerAddress may stay empty although router is true, as when no default route exists at the
    // moment.
    if (sources.router)
        sources.routerAddress = Router();
    return sources;
}
