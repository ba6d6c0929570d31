// The watch's sockets in the private network: which changes of the network
// count, which datagrams are the router's, and what the settings open. Time
// stands still on a fixed clock; the kernel hands netlink news and loopback
// datagrams over before the call that caused them returns, so nothing here
// waits for anything.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/network_watcher.h"
#include "sim/router.h"
#include "tests/sim_helpers.h"
#include "tests/watch/port_holder.h"
#include "tests/watch/private_network.h"

namespace {

using namespace std::chrono_literals;

// Started() reports this address as checked, so an announcement that carries it again must raise
// no check, while any other address from the router does.
constexpr const char* kChecked = "203.0.113.7";

// Polls with a zero timeout, so it answers at once instead of waiting. A negative descriptor,
// which is what a closed watch gives, counts as not readable. POLLERR counts as readable, so that
// a socket holding only an error is still handed to its reader.
bool Readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLERR)) != 0;
}

// The address and port a socket is bound to, as "a.b.c.d:port".
std::string BoundTo(int fd)
{
    sockaddr_in bound{};
    // getsockname reads this as the room it may fill, so it must hold the structure's size before
    // the call.
    socklen_t length = sizeof bound;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return "not bound";
    char address[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &bound.sin_addr, address, sizeof address);
    return std::string(address) + ":" + std::to_string(ntohs(bound.sin_port));
}

// Takes everything the watch's sockets hold.
void Drain(NetworkWatcher& watcher)
{
    // Both descriptors are asked for anew in each round, because handling netlink news can replace
    // the announcement socket and can leave more to read. The loop ends when both are quiet; the
    // limit of 1000 rounds keeps a socket that stays readable from hanging the test.
    for (int round = 0; round < 1000 && (Readable(watcher.NetlinkFd()) || Readable(watcher.AnnouncementFd()));
         ++round) {
        if (Readable(watcher.NetlinkFd()))
            watcher.NetlinkReadable();
        if (Readable(watcher.AnnouncementFd()))
            watcher.AnnouncementReadable();
    }
}

Settings Watching(const char* router = "")
{
    Settings settings;
    // The period must not be 0, since that switches the whole watch off. An empty router setting
    // leaves the default gateway as the router whose announcements count.
    settings.checkMinutes = 5;
    settings.router = router;
    return settings;
}

class NetworkWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the first ip command: the cases change addresses and routes, which
        // belongs in the private network only.
        SKIP_WITHOUT_PRIVATE_NETWORK();
        std::string why;
        // Showing loopback changes nothing, so it serves as a probe: where ip cannot be run, the
        // test is skipped with the reason instead of failing.
        if (!Ip({"link", "show", "lo"}, &why))
            GTEST_SKIP() << "iproute2's ip cannot be run: " << why;
        // Each test gets a clock of its own, shared with every watcher it starts, so one Advance()
        // moves time for all of them.
        clock = std::make_shared<FixedClock>(TestTime());
    }
    // Runs after each test, and the tests with several cases also call it themselves between
    // cases. Results are ignored on purpose, since most of these commands find nothing to remove.
    void TearDown() override
    {
        // Whatever a case added goes, so that the next starts from loopback alone.
        Ip({"route", "flush", "table", "main", "default"});
        Ip({"addr", "flush", "dev", "lo", "scope", "global"});
        Ip({"addr", "flush", "dev", "lo", "to", "127.0.0.2/32"});
        Ip({"route", "del", "224.0.0.0/4", "dev", "lo"});
        Ip({"link", "set", "lo", "multicast", "off"});
    }

    // Loopback carries multicast, as a LAN does: the port is the group's.
    static void CarryMulticast()
    {
        std::string why;
        // A failed ASSERT returns from this function only; the failure is recorded, but the
        // calling test goes on.
        ASSERT_TRUE(Ip({"link", "set", "lo", "multicast", "on"}, &why)) << why;
        ASSERT_TRUE(Ip({"route", "add", "224.0.0.0/4", "dev", "lo"}, &why)) << why;
    }

    // A watcher with the tables as they are now taken in.
    std::unique_ptr<NetworkWatcher> Started(const Settings& settings = Watching())
    {
        auto watcher = std::make_unique<NetworkWatcher>(clock);
        // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns
        // void.
        EXPECT_TRUE(watcher->Configure(settings).empty());
        EXPECT_GE(watcher->NetlinkFd(), 0);
        EXPECT_GE(watcher->AnnouncementFd(), 0);
        // Reading the sockets empty here makes the present addresses and routes the baseline, so
        // that only what a test does afterwards counts as a change.
        Drain(*watcher);
        watcher->AddressChecked(kChecked);
        return watcher;
    }

    std::shared_ptr<FixedClock> clock;
};

TEST_F(NetworkWatcherTest, ChangesOfAddressesAndDefaultRoutesBecomeOneSettledCheck)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> before; // the network at the start
        std::vector<std::vector<std::string>> change;
        bool checks;
    };
    std::vector<std::vector<std::string>> tenChanges;
    for (const char* change : {"add", "del"}) {
        for (int i = 1; i <= 5; ++i)
            tenChanges.push_back({"addr", change, "10.9." + std::to_string(i) + ".1/24", "dev", "lo"});
    }
    const Case cases[] = {
        {"an address added", {}, {{"addr", "add", "10.9.0.1/24", "dev", "lo"}}, true},
        {"an address removed",
         {{"addr", "add", "10.9.0.1/24", "dev", "lo"}},
         {{"addr", "del", "10.9.0.1/24", "dev", "lo"}},
         true},
        {"a default route added", {}, {{"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}}, true},
        {"a default route removed",
         {{"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}},
         {{"route", "del", "default"}},
         true},
        {"a default route replaced",
         {{"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}},
         {{"route", "replace", "default", "via", "127.0.0.2", "dev", "lo"}},
         true},
        {"ten addresses, each in a network of its own", {}, tenChanges, true},
        {"a lease renewed: the address told again",
         {{"addr", "add", "10.9.0.1/24", "dev", "lo", "valid_lft", "600", "preferred_lft", "600"}},
         {{"addr", "change", "10.9.0.1/24", "dev", "lo", "valid_lft", "900", "preferred_lft", "900"}},
         false},
        {"a loopback address", {}, {{"addr", "add", "127.0.0.2/8", "dev", "lo"}}, false},
        {"a route that is not the default", {}, {{"route", "add", "10.10.0.0/16", "dev", "lo"}}, false},
        {"a default route of another table",
         {},
         {{"route", "add", "default", "via", "127.0.0.1", "dev", "lo", "table", "100"}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Applied before the watcher starts, so these steps belong to its baseline and raise no
        // check themselves.
        for (const auto& step : c.before) {
            std::string why;
            ASSERT_TRUE(Ip(step, &why)) << why;
        }
        const auto watcher = Started();
        // Taking in the tables at the start is no change, even where the case has already set up
        // an address or a route.
        EXPECT_EQ(watcher->UntilDue(), std::nullopt);

        // The burst spread over 900 ms of the clock: the check is due a
        // settle after its last change.
        for (const auto& step : c.change) {
            std::string why;
            ASSERT_TRUE(Ip(step, &why)) << why;
            Drain(*watcher);
            clock->Advance(100ms);
        }
        // The loop also advances after the last change, so this steps back to the moment of that
        // change. With ten changes the last falls at 900 ms, the loop leaves the clock at 1000 ms,
        // and this returns it to 900 ms; a whole settle must then still remain.
        clock->Advance(-100ms);
        if (!c.checks) {
            EXPECT_EQ(watcher->UntilDue(), std::nullopt);
            continue;
        }
        EXPECT_EQ(watcher->UntilDue(), std::chrono::milliseconds(CheckDecider::kSettle));
        // One millisecond short of the settle nothing may be due; the next millisecond must bring
        // the check, so the limit itself counts as due.
        clock->Advance(CheckDecider::kSettle - 1ms);
        EXPECT_EQ(watcher->TakeDue(), std::nullopt);
        clock->Advance(1ms);
        const std::optional<CheckCause> cause = watcher->TakeDue();
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->kind, CheckCause::Kind::NetworkChange);
        // Taking the one check leaves nothing waiting, so a burst of ten changes does not queue
        // ten checks.
        EXPECT_EQ(watcher->UntilDue(), std::nullopt);
    }
}

TEST_F(NetworkWatcherTest, OnlyTheRoutersAnnouncementsCount)
{
    struct Case {
        const char* name;
        const char* routerSetting;
        bool defaultRoute; // via 127.0.0.1
        const char* from;
        sim::Datagram datagram;
        std::optional<std::string> cause; // the address the check names
    };
    // The three bad datagrams start from a valid one and differ from it in one respect each: a
    // byte too many, a byte too few, or another version in the first byte. Sender and address
    // would otherwise be accepted, so only that difference can explain a refusal.
    sim::Datagram longer = sim::NatPmpAnnouncement(7, "203.0.113.10");
    longer.push_back(0);
    sim::Datagram shorter = sim::NatPmpAnnouncement(7, "203.0.113.10");
    shorter.pop_back();
    sim::Datagram version1 = sim::NatPmpAnnouncement(7, "203.0.113.10");
    version1[0] = 1;
    const Case cases[] = {
        {"the router named, a new address", "127.0.0.1", false, "127.0.0.1", sim::NatPmpAnnouncement(7, "203.0.113.10"),
         "203.0.113.10"},
        {"the gateway, a new address", "", true, "127.0.0.1", sim::NatPmpAnnouncement(7, "203.0.113.10"),
         "203.0.113.10"},
        {"PCP's ANNOUNCE names the router", "127.0.0.1", false, "127.0.0.1", sim::PcpAnnounce(7), "127.0.0.1"},
        {"the address last known", "127.0.0.1", false, "127.0.0.1", sim::NatPmpAnnouncement(7, kChecked), std::nullopt},
        {"another source", "127.0.0.1", true, "127.0.0.2", sim::NatPmpAnnouncement(7, "203.0.113.10"), std::nullopt},
        {"the gateway when another router is named", "127.0.0.2", true, "127.0.0.1",
         sim::NatPmpAnnouncement(7, "203.0.113.10"), std::nullopt},
        {"no router named and no gateway", "", false, "127.0.0.1", sim::NatPmpAnnouncement(7, "203.0.113.10"),
         std::nullopt},
        {"a short datagram", "127.0.0.1", false, "127.0.0.1", shorter, std::nullopt},
        {"a long datagram", "127.0.0.1", false, "127.0.0.1", longer, std::nullopt},
        {"another version", "127.0.0.1", false, "127.0.0.1", version1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // The route has to stand before the watcher starts, so that the gateway is already known
        // when the datagram arrives.
        if (c.defaultRoute) {
            ASSERT_TRUE(Ip({"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}));
        }
        // Comes before Started(), so that the watcher can join the group as it opens its port; the
        // datagram below goes to the group's address.
        CarryMulticast();
        const auto watcher = Started(Watching(c.routerSetting));
        ASSERT_TRUE(sim::SendDatagram(c.from, "224.0.0.1", kAnnouncementPort, c.datagram));
        Drain(*watcher);
        // The clock has not moved since the datagram was sent: a router's announcement is due at
        // once, without the settle that a change of addresses or routes waits for.
        const std::optional<CheckCause> cause = watcher->TakeDue();
        // Fatal, because the block below reads c.cause and may do so only if both sides hold a
        // value.
        ASSERT_EQ(cause.has_value(), c.cause.has_value());
        if (cause) {
            // PCP's version is 2, NAT-PMP's 0.
            EXPECT_EQ(cause->kind,
                      c.datagram[0] == 2 ? CheckCause::Kind::RouterChange : CheckCause::Kind::RouterSignal);
            EXPECT_EQ(cause->address, Text(*c.cause));
        }
    }
}

TEST_F(NetworkWatcherTest, ThePortIsTheGroupsWhereTheGroupCanBeJoined)
{
    // No route for multicast yet: the port on every address, which takes
    // unicast meanwhile.
    const auto early = Started(Watching("127.0.0.1"));
    EXPECT_EQ(BoundTo(early->AnnouncementFd()), "0.0.0.0:5350");
    ASSERT_TRUE(sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort, sim::PcpAnnounce(1)));
    Drain(*early);
    ASSERT_TRUE(early->TakeDue());
    early->CheckEnded(true);

    // The network comes up with multicast: at its change the port moves to
    // the group, where a copy started now takes it at once.
    CarryMulticast();
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    Drain(*early);
    EXPECT_EQ(BoundTo(early->AnnouncementFd()), "224.0.0.1:5350");
    // The check taken above has just ended, so the next must keep the minimum gap; the settle of
    // the address change runs out within the same step.
    clock->Advance(CheckDecider::kMinGap);
    ASSERT_TRUE(early->TakeDue());
    early->CheckEnded(true);
    // Started while the first watcher still holds its port: both must be able to bind the same
    // group address and port.
    const auto late = Started(Watching("127.0.0.1"));
    EXPECT_EQ(BoundTo(late->AnnouncementFd()), "224.0.0.1:5350");

    // Both hear the group; what is sent to this machine alone reaches neither.
    clock->Advance(CheckDecider::kMinGap);
    ASSERT_TRUE(
        sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort, sim::NatPmpAnnouncement(2, "203.0.113.11")));
    Drain(*early);
    Drain(*late);
    EXPECT_EQ(early->TakeDue(), std::nullopt);
    EXPECT_EQ(late->TakeDue(), std::nullopt);
    ASSERT_TRUE(
        sim::SendDatagram("127.0.0.1", "224.0.0.1", kAnnouncementPort, sim::NatPmpAnnouncement(2, "203.0.113.10")));
    Drain(*early);
    Drain(*late);
    for (NetworkWatcher* watcher : {early.get(), late.get()}) {
        const std::optional<CheckCause> cause = watcher->TakeDue();
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->address, Text("203.0.113.10"));
    }
}

TEST_F(NetworkWatcherTest, APortTakenIsSaidOnceAndTriedAgainAtEachChangeTickAndReload)
{
    int changes = 0;
    const auto changeTheNetwork = [&changes](NetworkWatcher& watcher) {
        ASSERT_TRUE(Ip({"addr", "add", "10.9.0." + std::to_string(++changes) + "/24", "dev", "lo"}));
        Drain(watcher);
    };
    struct Case {
        const char* name;
        // Called twice in each case, first with the port still held and then with it free. The
        // reload expects an empty list of problems both times, since the first Configure() has
        // already told of the port.
        std::function<void(NetworkWatcher&)> tryAgain;
    };
    const Case cases[] = {
        {"a change of the network", changeTheNetwork},
        {"the periodic tick", [](NetworkWatcher& watcher) { watcher.AtTick(); }},
        {"a reload", [](NetworkWatcher& watcher) { EXPECT_TRUE(watcher.Configure(Watching()).empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        // Takes the port before the watcher exists, so that its first Configure() is sure to find
        // it in use.
        PortHolder holder;
        ASSERT_TRUE(holder.Held());

        NetworkWatcher watcher(clock);
        const std::vector<WatchProblem> problems = watcher.Configure(Watching());
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].source, WatchProblem::Source::RouterPort);
        EXPECT_EQ(problems[0].error, EADDRINUSE);
        EXPECT_EQ(watcher.AnnouncementFd(), -1);
        // The two sockets do not depend on each other: losing the port leaves the watch on
        // addresses and routes running.
        EXPECT_GE(watcher.NetlinkFd(), 0);
        EXPECT_EQ(watcher.Watching(), (WatchedSources{true, false, std::nullopt}));
        // Takes in the tables first, so that the address added next is seen as a change.
        Drain(watcher);
        // The rest watches on.
        changeTheNetwork(watcher);
        EXPECT_EQ(watcher.UntilDue(), std::chrono::milliseconds(CheckDecider::kSettle));

        // Tried again without a word while it is held; once free, it is taken.
        c.tryAgain(watcher);
        EXPECT_EQ(watcher.AnnouncementFd(), -1);
        holder.Release();
        c.tryAgain(watcher);
        EXPECT_GE(watcher.AnnouncementFd(), 0);
        EXPECT_TRUE(watcher.Watching().router);
    }
}

TEST_F(NetworkWatcherTest, TheKernelRefusesASecondDumpWhileOneRuns)
{
    // A table too long for one message: its dump runs over several reads.
    const std::string batch = ::testing::TempDir() + "corvinet-addresses-" + std::to_string(::getpid());
    {
        // The inner block closes the file, and so writes it out, before ip reads it. The process
        // number in the name keeps test programs running side by side from sharing it.
        std::ofstream file(batch);
        for (int i = 0; i < 1000; ++i)
            file << "addr add 10.20." << i / 250 << "." << i % 250 + 1 << "/32 dev lo\n";
    }
    std::string why;
    const bool added = Ip({"-batch", batch}, &why);
    // The result is kept and tested only after the file is gone, so a failed batch leaves nothing
    // behind.
    std::remove(batch.c_str());
    ASSERT_TRUE(added) << why;

    // Opened after the addresses are in place, so that those counted below come from the dump and
    // not from news of their being added.
    NetlinkWatchSocket socket;
    ASSERT_GE(socket.Fd(), 0);
    ASSERT_TRUE(socket.RequestAddresses());
    // Succeeds as well, because it reports only that the request was sent; the kernel's refusal
    // arrives later, as an error item among the data read.
    ASSERT_TRUE(socket.RequestAddresses());
    int addresses = 0;
    int done = 0;
    std::vector<int> errors;
    for (int reads = 0; reads < 10000 && Readable(socket.Fd()); ++reads) {
        for (const NetlinkItem& item : socket.Read().items) {
            addresses += item.kind == NetlinkItem::Kind::AddressAdded;
            done += item.kind == NetlinkItem::Kind::DumpDone;
            if (item.kind == NetlinkItem::Kind::Error)
                errors.push_back(item.error);
        }
    }
    EXPECT_EQ(addresses, 1000);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(errors, std::vector<int>{EBUSY});
}

TEST_F(NetworkWatcherTest, SettingsThatDoNotWatchCloseBothSockets)
{
    // Each change alone must be enough to stop the watch, with the other setting left as it was.
    const std::function<void(Settings&)> changes[] = {
        [](Settings& settings) { settings.watch = false; },
        [](Settings& settings) { settings.checkMinutes = 0; },
    };
    for (const auto& change : changes) {
        const auto watcher = Started();
        // Leaves a check waiting for its settle, so that the last expectation shows it being
        // dropped and not merely absent.
        ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
        Drain(*watcher);
        Settings off = Watching();
        change(off);
        EXPECT_TRUE(watcher->Configure(off).empty());
        EXPECT_EQ(watcher->NetlinkFd(), -1);
        EXPECT_EQ(watcher->AnnouncementFd(), -1);
        EXPECT_EQ(watcher->Watching(), WatchedSources{});
        // What waited goes with them.
        EXPECT_EQ(watcher->UntilDue(), std::nullopt);
        // Removes the address, so that the next round can add the same one and see it as a change.
        TearDown();
    }
}

} // namespace
