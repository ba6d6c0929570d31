// The watch's sockets in the private network: which changes of the network
// count, which datagrams are the router's, and what the settings open. Time
// stands still on a fixed clock; the kernel hands netlink news and loopback
// datagrams over before the call that caused them returns, so nothing here
// waits for anything.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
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

constexpr const char* kChecked = "203.0.113.7";

bool Readable(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLERR)) != 0;
}

// Takes everything the watch's sockets hold.
void Drain(NetworkWatcher& watcher)
{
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
    settings.checkMinutes = 5;
    settings.router = router;
    return settings;
}

class NetworkWatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_PRIVATE_NETWORK();
        std::string why;
        if (!Ip({"link", "show", "lo"}, &why))
            GTEST_SKIP() << "iproute2's ip cannot be run: " << why;
        clock = std::make_shared<FixedClock>(TestTime());
    }
    void TearDown() override
    {
        // Whatever a case added goes, so that the next starts from loopback alone.
        Ip({"route", "flush", "table", "main", "default"});
        Ip({"addr", "flush", "dev", "lo", "scope", "global"});
        Ip({"addr", "flush", "dev", "lo", "to", "127.0.0.2/32"});
    }

    // A watcher with the tables as they are now taken in.
    std::unique_ptr<NetworkWatcher> Started(const Settings& settings = Watching())
    {
        auto watcher = std::make_unique<NetworkWatcher>(clock);
        EXPECT_TRUE(watcher->Configure(settings).empty());
        EXPECT_GE(watcher->NetlinkFd(), 0);
        EXPECT_GE(watcher->AnnouncementFd(), 0);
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
        for (const auto& step : c.before) {
            std::string why;
            ASSERT_TRUE(Ip(step, &why)) << why;
        }
        const auto watcher = Started();
        EXPECT_EQ(watcher->UntilDue(), std::nullopt);

        // The burst spread over 900 ms of the clock: the check is due a
        // settle after its last change.
        for (const auto& step : c.change) {
            std::string why;
            ASSERT_TRUE(Ip(step, &why)) << why;
            Drain(*watcher);
            clock->Advance(100ms);
        }
        clock->Advance(-100ms);
        if (!c.checks) {
            EXPECT_EQ(watcher->UntilDue(), std::nullopt);
            continue;
        }
        EXPECT_EQ(watcher->UntilDue(), std::chrono::milliseconds(CheckDecider::kSettle));
        clock->Advance(CheckDecider::kSettle - 1ms);
        EXPECT_EQ(watcher->TakeDue(), std::nullopt);
        clock->Advance(1ms);
        const std::optional<CheckCause> cause = watcher->TakeDue();
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->kind, CheckCause::Kind::NetworkChange);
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
        if (c.defaultRoute) {
            ASSERT_TRUE(Ip({"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}));
        }
        const auto watcher = Started(Watching(c.routerSetting));
        ASSERT_TRUE(sim::SendDatagram(c.from, "127.0.0.1", kAnnouncementPort, c.datagram));
        Drain(*watcher);
        const std::optional<CheckCause> cause = watcher->TakeDue();
        ASSERT_EQ(cause.has_value(), c.cause.has_value());
        if (cause) {
            // PCP's version is 2, NAT-PMP's 0.
            EXPECT_EQ(cause->kind,
                      c.datagram[0] == 2 ? CheckCause::Kind::RouterChange : CheckCause::Kind::RouterSignal);
            EXPECT_EQ(cause->address, Text(*c.cause));
        }
    }
}

TEST_F(NetworkWatcherTest, CopiesSharingThePortAllHearTheMulticastButOnlyOneAUnicast)
{
    std::string why;
    ASSERT_TRUE(Ip({"link", "set", "lo", "multicast", "on"}, &why)) << why;
    const bool routed = Ip({"route", "add", "224.0.0.0/4", "dev", "lo"}, &why);
    ASSERT_TRUE(routed) << why;
    const auto first = Started(Watching("127.0.0.1"));
    const auto second = Started(Watching("127.0.0.1"));

    ASSERT_TRUE(sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort, sim::PcpAnnounce(1)));
    Drain(*first);
    Drain(*second);
    EXPECT_EQ(int(first->TakeDue().has_value()) + int(second->TakeDue().has_value()), 1);

    clock->Advance(CheckDecider::kMinGap);
    ASSERT_TRUE(
        sim::SendDatagram("127.0.0.1", "224.0.0.1", kAnnouncementPort, sim::NatPmpAnnouncement(2, "203.0.113.10")));
    Drain(*first);
    Drain(*second);
    for (NetworkWatcher* watcher : {first.get(), second.get()}) {
        const std::optional<CheckCause> cause = watcher->TakeDue();
        ASSERT_TRUE(cause);
        EXPECT_EQ(cause->address, Text("203.0.113.10"));
    }
    Ip({"route", "del", "224.0.0.0/4", "dev", "lo"});
    Ip({"link", "set", "lo", "multicast", "off"});
}

TEST_F(NetworkWatcherTest, APortTakenIsSaidOnceAndTheRestWatchesOn)
{
    PortHolder holder;
    ASSERT_TRUE(holder.Held());

    NetworkWatcher watcher(clock);
    const std::vector<WatchProblem> problems = watcher.Configure(Watching());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].source, WatchProblem::Source::RouterPort);
    EXPECT_EQ(problems[0].error, EADDRINUSE);
    EXPECT_EQ(watcher.AnnouncementFd(), -1);
    EXPECT_GE(watcher.NetlinkFd(), 0);
    EXPECT_EQ(watcher.Watching(), (WatchedSources{true, false, std::nullopt}));
    Drain(watcher);
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    Drain(watcher);
    EXPECT_EQ(watcher.UntilDue(), std::chrono::milliseconds(CheckDecider::kSettle));

    // A reload tries again, without a word while it fails; once the port
    // is free it is taken.
    EXPECT_TRUE(watcher.Configure(Watching()).empty());
    EXPECT_EQ(watcher.AnnouncementFd(), -1);
    holder.Release();
    EXPECT_TRUE(watcher.Configure(Watching()).empty());
    EXPECT_GE(watcher.AnnouncementFd(), 0);
}

TEST_F(NetworkWatcherTest, SettingsThatDoNotWatchCloseBothSockets)
{
    const std::function<void(Settings&)> changes[] = {
        [](Settings& settings) { settings.watch = false; },
        [](Settings& settings) { settings.checkMinutes = 0; },
    };
    for (const auto& change : changes) {
        const auto watcher = Started();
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
        TearDown();
    }
}

} // namespace
