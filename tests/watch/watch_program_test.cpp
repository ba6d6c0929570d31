// The program itself in the private network, headless and with its window
// (offscreen), against the simulated sites: what a change of the network or
// an announcement of the router makes it do, and what it leaves alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/check_decider.h"
#include "core/control_address.h"
#include "core/control_socket.h"
#include "core/router_announcement.h"
#include "sim/check_site.h"
#include "sim/router.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/program/program_run.h"
#include "tests/sim_helpers.h"
#include "tests/watch/port_holder.h"
#include "tests/watch/private_network.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kProgram = CORVINET_PROGRAM;
// The addresses come from ranges reserved for documentation. kAddress is what the check page says
// at first, kStale what the zones hold before a copy's first check, and kAnnounced the new address
// most cases bring in. kMarker is used by no case's own datagrams, so its log entry can be told
// from theirs.
constexpr const char* kAddress = "203.0.113.7";
constexpr const char* kStale = "192.0.2.1";
constexpr const char* kAnnounced = "203.0.113.10";
constexpr const char* kMarker = "203.0.113.99";
// Also the beginning of kAnnouncedCause, so counting this text counts the NAT-PMP entries too. The
// line saying that signals are not accepted starts with the plural and does not match.
constexpr const char* kRouterCause = "Сигнал роутера";
// NAT-PMP's announcement, before the public address it names.
constexpr const char* kAnnouncedCause = "Сигнал роутера: внешний адрес";
// The line saying that the network is not watched begins with the same words, so a count of this
// text means checks only in a copy that has netlink.
constexpr const char* kNetworkCause = "Смена сети";
// Long enough for any check on a loaded machine; the checks themselves
// take milliseconds.
constexpr auto kPatience = 20s;

enum class Mode { Headless, Window };

// The result becomes the end of the test's name, as in Modes/WatchProgramTest.X/Window. GoogleTest
// accepts letters, digits and underscores there, and the names must differ from each other.
std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    return info.param == Mode::Headless ? "Headless" : "Window";
}

// Counts occurrences that do not overlap: "aa" is found twice in "aaaa". The part must not be
// empty, since the search would then stay at the same position without end.
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Reads the child's output until text is in it count times, at most limit.
bool WaitForCount(ProgramChild& child, const std::string& text, std::size_t count, std::chrono::milliseconds limit)
{
    const auto until = SteadyClock::now() + limit;
    // The awaited text is one the program is not expected to print, so this serves as a wait of up
    // to 50 ms that keeps reading output. The loop also ends when the child stops, so a crash does
    // not cost the whole limit.
    while (Count(child.Out(), text) < count && SteadyClock::now() < until && child.Running())
        child.WaitForOutput("\x01never said", 50ms);
    // Counted afresh, because the last output may have arrived just as the time ran out or the
    // child ended.
    return Count(child.Out(), text) >= count;
}

// The stream is flushed and closed on return, so a program started afterwards reads the whole
// file. Whatever the file held before is dropped.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Holds the simulated sites, a temporary folder and the running copies for one test. The usual
// course is Start, which returns after the first publish, then a change to the page, the network
// or the port, then a look at the child's output and the records. Tests that go through a table
// call Reset before each row, because the members are shared by all rows.
class WatchProgramFixture : public ::testing::Test {
protected:
    // A plain virtual instead of GetParam, so that tests without a parameter can use the same
    // fixture.
    virtual Mode CurrentMode() const = 0;

    void SetUp() override
    {
        SKIP_WITHOUT_PRIVATE_NETWORK();
        std::string why;
        if (!Ip({"link", "show", "lo"}, &why))
            GTEST_SKIP() << "iproute2's ip cannot be run: " << why;
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and holds
        // the real path afterwards.
        char pattern[] = "/tmp/corvinet-watch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "run");
        // The runtime folder belongs to the owner alone here. The test of the taken socket name
        // loosens this on purpose to get the abstract address instead.
        fs::permissions(m_root / "run", fs::perms::owner_all);
        check.Install(server);
        service.Install(server);
        server.Start();
        // The same two names stand in the config that WriteConfig writes. A record starts at an
        // address the page does not give, so the first check has something to publish.
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
    }
    void TearDown() override
    {
        Reset();
        std::error_code ignored;
        // The path is still empty when SetUp skipped before making the folder. Errors go to the
        // ignored code, so a failed removal does not throw out of TearDown.
        if (!m_root.empty())
            fs::remove_all(m_root, ignored);
    }

    // Between the rows of a table: no copy running, the network and the
    // sites as at the start.
    void Reset()
    {
        // The copies go first; one still running would take the removals below for changes of the
        // network and start checks against sites that are being reset.
        m_copies.clear();
        // The results of these commands are ignored: most tests add no multicast route, for
        // example, and deleting one that is not there fails.
        Ip({"route", "flush", "table", "main"});
        Ip({"addr", "flush", "dev", "lo", "scope", "global"});
        Ip({"route", "del", "224.0.0.0/4", "dev", "lo"});
        Ip({"link", "set", "lo", "multicast", "off"});
        check.SetAddress(kAddress);
        service.SetAllRecords(kStale);
        server.ClearRequests();
    }

    std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const
    {
        // Home, configuration and runtime folders all point below the test's own folder, so a copy
        // finds its files there instead of among the user's.
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + (m_root / "home").string(),
                                     "XDG_CONFIG_HOME=" + (m_root / "xdg").string(),
                                     "XDG_RUNTIME_DIR=" + (m_root / "run").string()};
        if (CurrentMode() == Mode::Window)
            env.push_back("QT_QPA_PLATFORM=offscreen");
        // Sanitizer options are handed on from the test's own environment, and left out when unset
        // so that the copy does not see an empty value.
        for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        // A preloaded library comes before AddressSanitizer's, which would
        // otherwise insist on being first.
        const bool preloaded = std::any_of(extra.begin(), extra.end(),
                                           [](const std::string& entry) { return entry.rfind("LD_PRELOAD=", 0) == 0; });
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options already set are kept and the extra one joined with a colon: "detect_leaks=1"
        // with a preload becomes "detect_leaks=1:verify_asan_link_order=0". With nothing set, a
        // preload gives the extra option alone, and without either there is no entry.
        if (asan || preloaded)
            env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "")
                          + (preloaded ? std::string(asan ? ":" : "") + "verify_asan_link_order=0" : ""));
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    std::vector<std::string> Args() const
    {
        return CurrentMode() == Mode::Headless ? std::vector<std::string>{"--headless"} : std::vector<std::string>{};
    }

    // config.ini naming the simulated sites, with extra elements at its end.
    void WriteConfig(const fs::path& folder, const std::string& extra) const
    {
        // The extra text follows the last element directly, so callers begin it with a line break.
        // Both hosts are the one simulated server, which tells the sites apart by path.
        WriteFile(
            folder / "config.ini",
            "<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>60</check_t>\r\n<notyfy_t>0</notyfy_t>\r\n"
            "<hide>0</hide>\r\n<log_size>64</log_size>\r\n<zone0>a.example</zone0>\r\n<zone1>b.example</zone1>\r\n"
            "<check_host>"
                + server.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort() + "</service_host>"
                + extra);
    }

    // A copy of the program in a folder of its own, its first check and
    // synchronisation over.
    ProgramChild& Start(const std::string& extraConfig = "<router>127.0.0.1</router>",
                        const std::vector<std::string>& extraEnv = {})
    {
        // The number goes up with each copy and Reset does not set it back, so within a test every
        // copy has a fresh folder: copy1, copy2 and so on. Tests that need a copy's folder work
        // out the same name from m_started.
        const fs::path folder = m_root / ("copy" + std::to_string(++m_started));
        fs::create_directories(folder);
        WriteConfig(folder, "\r\n" + extraConfig);
        // Stale again, so that every copy's first check ends the same way.
        service.SetAllRecords(kStale);
        m_copies.push_back(std::make_unique<ProgramChild>(kProgram, Args(), Env(extraEnv), folder.string()));
        // The copies are held by pointer, so this reference stays good when a later Start makes
        // the vector grow. It ends when m_copies is cleared, which Reset does too.
        ProgramChild& child = *m_copies.back();
        // b.example is the second zone in the config, and its line is taken as the end of the
        // synchronisation. As this is the first such line in the output, tests that expect another
        // publish wait for a count of 2.
        EXPECT_TRUE(child.WaitForOutput("IP b.example изменен", kPatience)) << child.Out() << child.Err();
        return child;
    }

    static bool Announce(const std::string& address, const std::string& from = "127.0.0.1",
                         const std::string& to = "127.0.0.1", std::uint32_t epoch = 1000)
    {
        // The defaults send from the router address that Start configures by default. A test
        // changes the source to play a stranger, the target to reach a multicast group, and the
        // epoch to play a router repeating itself.
        return sim::SendDatagram(from, to, kAnnouncementPort, sim::NatPmpAnnouncement(epoch, address));
    }

    // The log entry before the check a NAT-PMP announcement of address starts.
    static std::string AnnouncementEntry(const std::string& address)
    {
        return std::string(kAnnouncedCause) + " " + address;
    }

    // The requests for the check page so far.
    std::vector<sim::RecordedRequest> CheckRequests() const
    {
        std::vector<sim::RecordedRequest> checks;
        for (const sim::RecordedRequest& request : server.Requests()) {
            if (request.path == "/index.php")
                checks.push_back(request);
        }
        return checks;
    }
    bool WaitForCheckRequests(std::size_t count) const
    {
        // The limit includes the least gap between checks, since a second request may rightly be
        // held back that long before the usual patience begins to count.
        const auto until = SteadyClock::now() + kPatience + CheckDecider::kMinGap;
        while (CheckRequests().size() < count && SteadyClock::now() < until)
            std::this_thread::sleep_for(20ms);
        return CheckRequests().size() >= count;
    }

    bool AnyRequestHolds(const std::string& text) const
    {
        const auto lines = RequestLinesOf(server);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // After the case's own datagrams, an announcement that must start a
    // check: once its check is there, anything the case's datagrams started
    // would be in the output before it.
    void ExpectOnlyTheMarkersCheck(ProgramChild& child)
    {
        // The assertion leaves only this helper, not the test that called it; the failure is still
        // recorded.
        ASSERT_TRUE(Announce(kMarker));
        EXPECT_TRUE(child.WaitForOutput(std::string(kAnnouncedCause) + " " + kMarker, kPatience)) << child.Out();
        // The marker's own entry contains kRouterCause once. A count of 2 would mean that one of
        // the case's datagrams had started a check before it.
        EXPECT_EQ(Count(child.Out(), kRouterCause), 1u) << child.Out();
    }

    fs::path m_root;
    sim::SimServer server;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{"demo", "demo-password"};
    // Declared after the server and the sites, so it is destroyed before them and the copies do
    // not outlive what they talk to.
    std::vector<std::unique_ptr<ProgramChild>> m_copies;
    int m_started = 0;
};

// Runs each test once for each mode. GetParam is valid only in such parameterised tests, so the
// answer for the mode is given here and not in the shared fixture.
class WatchProgramTest : public WatchProgramFixture, public ::testing::WithParamInterface<Mode> {
protected:
    Mode CurrentMode() const override { return GetParam(); }
};

// What only the program without a window does.
class HeadlessOnlyTest : public WatchProgramFixture {
protected:
    Mode CurrentMode() const override { return Mode::Headless; }
};

// Shows silence by making both sockets impossible to open: a run that tried would complain. Both
// runs must end with status 0, so neither may depend on the watch.
TEST_F(HeadlessOnlyTest, OnceAndTheDryRunOpenNeitherSocket)
{
    // Either socket opened would be said: netlink is refused, the port held.
    const PortHolder holder;
    ASSERT_TRUE(holder.Held());
    const fs::path folder = m_root / "once";
    fs::create_directories(folder);
    WriteConfig(folder, "\r\n<router>127.0.0.1</router>");
    for (const char* run : {"--once", "--dry-run"}) {
        SCOPED_TRACE(run);
        const ProgramEnd end = RunProgram(
            kProgram, {run}, Env({std::string("LD_PRELOAD=") + CORVINET_STALLING_CALLS, "CORVINET_NO_NETLINK=1"}),
            folder.string());
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(end.err.find("netlink"), std::string::npos) << end.err;
        // The port number is how a complaint about the announcement socket would show; other tests
        // here expect it in those messages.
        EXPECT_EQ(end.err.find("5350"), std::string::npos) << end.err;
        EXPECT_EQ(end.out.find("5350"), std::string::npos) << end.out;
    }
}

// Each row makes its changes in a running copy and expects exactly one check, however many changes
// there were. The page gets a new address after the first publish, so that the check can be seen
// in both records as well as in the log.
TEST_P(WatchProgramTest, EachChangeOfTheNetworkGivesOneCheckOnceItSettled)
{
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> before; // the network at the start
        std::vector<std::vector<std::string>> changes;
    };
    std::vector<std::vector<std::string>> tenChanges;
    for (int i = 1; i <= 10; ++i)
        tenChanges.push_back({"addr", "add", "10.9.0." + std::to_string(i) + "/24", "dev", "lo"});
    const Case cases[] = {
        {"an address added", {}, {{"addr", "add", "10.9.0.1/24", "dev", "lo"}}},
        {"an address removed",
         {{"addr", "add", "10.9.0.1/24", "dev", "lo"}},
         {{"addr", "del", "10.9.0.1/24", "dev", "lo"}}},
        {"a default route added", {}, {{"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}}},
        {"ten address changes in a second", {}, tenChanges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        // Done before the copy starts, so that it finds these as its initial network and does not
        // count them as a change.
        for (const auto& step : c.before)
            ASSERT_TRUE(Ip(step));
        // The page has a new address: the check the change starts brings the zones to it.
        ProgramChild& child = Start();
        check.SetAddress(kAnnounced);
        SteadyClock::time_point lastChange;
        for (const auto& step : c.changes) {
            // Taken before ip runs, so the time measured from it is at least the time since the
            // change itself.
            lastChange = SteadyClock::now();
            ASSERT_TRUE(Ip(step));
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(child.WaitForOutput(kNetworkCause, kPatience)) << child.Out();
        // Not before the burst's last change had settled.
        EXPECT_GE(SteadyClock::now() - lastChange, CheckDecider::kSettle - 100ms);
        EXPECT_TRUE(WaitForCount(child, "IP b.example изменен", 2, kPatience)) << child.Out();
        EXPECT_TRUE(child.WaitForOutput(std::string("Ваш IP: ") + kAnnounced, 1s)) << child.Out();
        EXPECT_EQ(service.Record("a.example"), kAnnounced);
        EXPECT_EQ(service.Record("b.example"), kAnnounced);
        // The result is ignored on purpose. The wait gives a wrong second check time to appear and
        // ends early if one does; the count below decides.
        WaitForCount(child, kNetworkCause, 2, CheckDecider::kSettle + 500ms);
        EXPECT_EQ(Count(child.Out(), kNetworkCause), 1u) << child.Out();
    }
}

TEST_P(WatchProgramTest, AnAnnouncementOfTheRouterStartsACheckAndThePageDecides)
{
    struct Case {
        const char* name;
        const char* pageSays;
    };
    const Case cases[] = {
        {"the page agreeing", kAnnounced},
        {"the page saying otherwise", kAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ProgramChild& child = Start();
        check.SetAddress(c.pageSays);
        server.ClearRequests();
        ASSERT_TRUE(Announce(kAnnounced));
        EXPECT_TRUE(child.WaitForOutput(std::string(kAnnouncedCause) + " " + kAnnounced, kPatience)) << child.Out();
        EXPECT_TRUE(child.WaitForOutput(std::string("Ваш IP: ") + c.pageSays, kPatience)) << child.Out();
        if (std::string(c.pageSays) == kAnnounced) {
            EXPECT_TRUE(WaitForCount(child, "IP b.example изменен", 2, kPatience)) << child.Out();
            EXPECT_EQ(service.Record("a.example"), kAnnounced);
            EXPECT_EQ(service.Record("b.example"), kAnnounced);
        } else {
            // The router's word alone is never published.
            EXPECT_FALSE(AnyRequestHolds(kAnnounced));
            EXPECT_EQ(service.Record("a.example"), kAddress);
            EXPECT_EQ(service.Record("b.example"), kAddress);
        }
    }
}

// Each row sends one datagram that must be ignored, then lets the marker prove it. The marker
// makes the test quick and certain: there is no need to wait for a silence of some guessed length.
TEST_P(WatchProgramTest, DatagramsThatSayNothingNewOrAreNotTheRoutersStartNothing)
{
    struct Case {
        const char* name;
        std::function<bool()> send;
    };
    const auto announcement = sim::NatPmpAnnouncement(1000, kAnnounced);
    sim::Datagram wrongVersion = announcement;
    // The first byte of a NAT-PMP message is its version, which is 0, so 1 makes this another
    // protocol's datagram with everything else in order.
    wrongVersion[0] = 1;
    const Case cases[] = {
        {"the address last known", [] { return Announce(kAddress); }},
        {"from another source", [] { return Announce(kAnnounced, "127.0.0.2"); }},
        {"a short datagram",
         [&] {
             return sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort,
                                      sim::Datagram(announcement.begin(), announcement.end() - 1));
         }},
        {"another version",
         [&] { return sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort, wrongVersion); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ProgramChild& child = Start();
        ASSERT_TRUE(c.send());
        ExpectOnlyTheMarkersCheck(child);
    }
}

// The last round has i = 49, which is odd, so the flood ends on 203.0.113.11. The delayed second
// check must therefore name that address, and everything between the first and the last
// announcement folds into it.
TEST_P(WatchProgramTest, AFloodOfAnnouncementsGivesAtMostOneCheckInTenSeconds)
{
    ProgramChild& child = Start();
    const auto first = SteadyClock::now();
    // Fifty in a second, every other one a new address again.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(Announce(i % 2 == 0 ? kAnnounced : "203.0.113.11"));
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(child.WaitForOutput(kRouterCause, kPatience)) << child.Out();
    // The next may come only ten seconds after the first.
    WaitForCount(child, kRouterCause, 2,
                 std::chrono::duration_cast<std::chrono::milliseconds>(CheckDecider::kMinGap - 500ms
                                                                       - (SteadyClock::now() - first)));
    // The wait above ends half a second short of the gap counted from the first announcement; with
    // one second spent on the flood, that leaves about 8.5 s. A second check in that time fails
    // here.
    EXPECT_EQ(Count(child.Out(), kRouterCause), 1u) << child.Out();
    ASSERT_TRUE(child.WaitForOutput(AnnouncementEntry("203.0.113.11"), kPatience)) << child.Out();
    // The clock was read before the first datagram went out, so it is earlier than the first
    // check, and a second check that keeps the gap cannot make this fail.
    EXPECT_GE(SteadyClock::now() - first, CheckDecider::kMinGap);
    EXPECT_EQ(Count(child.Out(), kRouterCause), 2u) << child.Out();
}

// The gap must count from the end of a check, not from its start. Otherwise a check held longer
// than the gap would be followed at once by the next.
TEST_P(WatchProgramTest, AStalledCheckHoldsTheNextTillTenSecondsAfterItEnds)
{
    ProgramChild& child = Start();
    check.SetAddress(kAnnounced);
    server.SetFault(sim::Fault::Hold, "/index.php");
    server.ClearRequests();
    ASSERT_TRUE(Announce(kAnnounced));
    // Waiting for the request makes sure that the check is already under way, so the next
    // announcement arrives during it and is not merged into it.
    ASSERT_TRUE(WaitForCheckRequests(1)) << child.Out();
    // The router announces another address while the check page holds the check.
    ASSERT_TRUE(Announce("203.0.113.11"));
    child.WaitForOutput("\x01never said", 3s);
    // Read before the fault is lifted, so the held check ends after this moment and the gap
    // measured from it cannot come out too short.
    const SteadyClock::time_point lifted = SteadyClock::now();
    server.SetFault(sim::Fault::None);
    ASSERT_TRUE(child.WaitForOutput(std::string("Ваш IP: ") + kAnnounced, kPatience)) << child.Out();

    // One more check, ten seconds after the held one ended at the earliest.
    ASSERT_TRUE(WaitForCheckRequests(2)) << child.Out();
    // The requests were cleared before the announcement, so index 0 is the held check and index 1
    // the one after it. The assertion above guarantees that both are there.
    const std::vector<sim::RecordedRequest> requests = CheckRequests();
    EXPECT_GE(requests[1].receivedAt - lifted, CheckDecider::kMinGap) << child.Out();
    EXPECT_TRUE(child.WaitForOutput(AnnouncementEntry("203.0.113.11"), kPatience)) << child.Out();
    WaitForCount(child, kRouterCause, 3, 2s);
    EXPECT_EQ(Count(child.Out(), kRouterCause), 2u) << child.Out();
}

// An announced address must not count as known when its check failed, or the router's repeat of
// the same address would be dropped and the zones would keep the old one.
TEST_P(WatchProgramTest, AnAnnouncementWhoseCheckFailedIsCheckedAgainAtTheRoutersRepeat)
{
    ProgramChild& child = Start();
    check.SetAddress(kAnnounced);
    server.SetFault(sim::Fault::ServerError, "/index.php");
    const SteadyClock::time_point first = SteadyClock::now();
    ASSERT_TRUE(Announce(kAnnounced));
    // The text has to match the program's output letter for letter. Seeing it shows that the check
    // has failed before the fault is lifted.
    ASSERT_TRUE(child.WaitForOutput("Оштибка соединения с", kPatience)) << child.Out();
    server.SetFault(sim::Fault::None);

    // The router repeats its announcement, the epoch on by the time that passed.
    const auto passed = std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - first);
    // The epoch is the router's clock in seconds, so 3 s after the first announcement the repeat
    // carries 1003. It thus looks like the same router still running, not one that restarted.
    ASSERT_TRUE(Announce(kAnnounced, "127.0.0.1", "127.0.0.1", 1000 + static_cast<std::uint32_t>(passed.count())));
    EXPECT_TRUE(WaitForCount(child, AnnouncementEntry(kAnnounced), 2, kPatience)) << child.Out();
    EXPECT_TRUE(WaitForCount(child, "IP b.example изменен", 2, kPatience)) << child.Out();
    EXPECT_EQ(service.Record("a.example"), kAnnounced);
    EXPECT_EQ(service.Record("b.example"), kAnnounced);
}

// A link that changes faster than it settles would put the check off for ever if each change
// restarted the wait. The ceiling, counted from the first change, ends that.
TEST_P(WatchProgramTest, ALinkThatNeverSettlesIsCheckedTenSecondsAfterItsFirstChange)
{
    ProgramChild& child = Start();
    check.SetAddress(kAnnounced);
    const SteadyClock::time_point first = SteadyClock::now();
    bool checked = false;
    // Up and down every 300 ms, for up to 20 s.
    for (int i = 0; !checked && SteadyClock::now() - first < 20s; ++i) {
        ASSERT_TRUE(Ip({"addr", i % 2 == 0 ? "add" : "del", "10.9.0.1/24", "dev", "lo"}));
        // Doubles as the pause between changes: it waits up to 300 ms for the check and stops the
        // toggling once the check is seen.
        checked = child.WaitForOutput(kNetworkCause, 300ms);
    }
    EXPECT_TRUE(checked) << child.Out();
    // The clock was read before the first change, so a check that respects the ceiling cannot
    // appear too early by this measure.
    EXPECT_GE(SteadyClock::now() - first, CheckDecider::kSettleCeiling);
    EXPECT_TRUE(WaitForCount(child, "IP b.example изменен", 2, kPatience)) << child.Out();
    EXPECT_EQ(service.Record("a.example"), kAnnounced);
}

// No router is configured here, so the program has to find it from the routes, and netlink is
// refused in both rows. With the route table readable the announcement is heard; with that hidden
// too, the program must say that it hears nothing and start no check.
TEST_P(WatchProgramTest, WithoutNetlinkTheRouterIsTheGatewayProcShowsOrIsNotClaimed)
{
    struct Case {
        const char* name;
        std::vector<std::string> env;
        bool heard;
    };
    const std::string stalling = std::string("LD_PRELOAD=") + CORVINET_STALLING_CALLS;
    const Case cases[] = {
        {"/proc/net/route shows the gateway", {stalling, "CORVINET_NO_NETLINK=1"}, true},
        {"/proc/net hidden as well", {stalling, "CORVINET_NO_NETLINK=1", "CORVINET_NO_PROC_NET=1"}, false},
    };
    const std::string unheard = "Сигналы роутера не принимаются, пока не задан <router>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        ASSERT_TRUE(Ip({"link", "set", "lo", "multicast", "on"}));
        ASSERT_TRUE(Ip({"route", "add", "224.0.0.0/4", "dev", "lo"}));
        // The gateway is the address the announcement is sent from below; a source other than the
        // router's would be ignored and the first row would fail.
        ASSERT_TRUE(Ip({"route", "add", "default", "via", "127.0.0.1", "dev", "lo"}));
        ProgramChild& child = Start("", c.env);
        EXPECT_EQ(Count(child.Out(), "Смена сети не отслеживается"), 1u) << child.Out();
        EXPECT_EQ(Count(child.Out(), unheard), c.heard ? 0u : 1u) << child.Out();
        if (GetParam() == Mode::Headless) {
            EXPECT_EQ(Count(child.Err(), "its announcements go unheard until <router> is set"), c.heard ? 0u : 1u)
                << child.Err();
        }
        ASSERT_TRUE(Announce(kAnnounced, "127.0.0.1", "224.0.0.1"));
        // The expected result is the row's own flag. Where nothing should be heard, two seconds
        // are enough to show it, and the full patience would only slow the test.
        EXPECT_EQ(WaitForCount(child, AnnouncementEntry(kAnnounced), 1, c.heard ? kPatience : 2s), c.heard)
            << child.Out();
    }
}

// The port is taken before the copy starts, so its first attempt to bind fails. Freeing the port
// tells the copy nothing; the address added afterwards is what makes it try again.
TEST_P(WatchProgramTest, APortFreedLaterIsTakenAtTheNextChangeOfTheNetwork)
{
    PortHolder holder;
    ASSERT_TRUE(holder.Held());
    ProgramChild& child = Start();
    ASSERT_EQ(Count(child.Out(), "Сигналы роутера не принимаются: порт 5350"), 1u) << child.Out();
    holder.Release();
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    // Until the copy has taken the change in, the port may still be free:
    // the router's repeats go on until one is heard.
    bool heard = false;
    // A datagram sent before the copy has bound the port is lost, so the announcement is repeated
    // with a rising epoch: up to 100 times, with up to 200 ms of listening each, about 20 s in
    // all.
    for (std::uint32_t epoch = 1000; !heard && epoch < 1100; ++epoch) {
        ASSERT_TRUE(Announce(kAnnounced, "127.0.0.1", "127.0.0.1", epoch));
        heard = child.WaitForOutput(AnnouncementEntry(kAnnounced), 200ms);
    }
    EXPECT_TRUE(heard) << child.Out();
    // Still the one complaint from the start: the retry that succeeded must not add another.
    EXPECT_EQ(Count(child.Out(), "Сигналы роутера не принимаются"), 1u) << child.Out();
}

// Both kinds of event happen while the copy runs, and neither may leave an entry. Holding the port
// from here also shows that the copy did not open the socket and merely ignore what came in.
TEST_P(WatchProgramTest, WithTheWatchSwitchedOffNothingIsHeardAndThePortIsFree)
{
    ProgramChild& child = Start("<watch>0</watch>\r\n<router>127.0.0.1</router>");
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    ASSERT_TRUE(Announce(kAnnounced));
    // The port is nobody's: a socket that shares nothing takes it.
    EXPECT_TRUE(PortHolder().Held());
    // Waits past the settle time, so a check started by the new address would be in the output by
    // the time the entries are counted.
    WaitForCount(child, "Сигнал", 1, CheckDecider::kSettle + 2s);
    EXPECT_EQ(Count(child.Out(), kRouterCause) + Count(child.Out(), kNetworkCause), 0u) << child.Out();
}

// Multicast is needed for this: it is delivered to each socket that joined the group on the shared
// port, whereas a unicast datagram would reach one of them.
TEST_P(WatchProgramTest, TwoCopiesInTwoFoldersBothHearOneMulticastAnnouncement)
{
    ASSERT_TRUE(Ip({"link", "set", "lo", "multicast", "on"}));
    ASSERT_TRUE(Ip({"route", "add", "224.0.0.0/4", "dev", "lo"}));
    ProgramChild& first = Start();
    ProgramChild& second = Start();
    ASSERT_TRUE(Announce(kAnnounced, "127.0.0.1", "224.0.0.1"));
    for (ProgramChild* child : {&first, &second})
        EXPECT_TRUE(child->WaitForOutput(std::string(kAnnouncedCause) + " " + kAnnounced, kPatience)) << child->Out();
}

// The two halves are mirror images: first the port is refused and the network is still watched,
// then netlink is refused and the router is still heard. Each failure must be reported exactly
// once.
TEST_P(WatchProgramTest, ASocketThatCannotBeOpenedIsSaidOnceAndTheRestWorks)
{
    // Another program holds the port without sharing it.
    PortHolder holder;
    ASSERT_TRUE(holder.Held());
    ProgramChild& busy = Start();
    EXPECT_EQ(Count(busy.Out(), "Сигналы роутера не принимаются: порт 5350"), 1u) << busy.Out();
    if (GetParam() == Mode::Headless) {
        EXPECT_EQ(Count(busy.Err(), "cannot listen for the router's announcements on UDP port 5350"), 1u) << busy.Err();
    }
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    EXPECT_TRUE(busy.WaitForOutput(kNetworkCause, kPatience)) << busy.Out();
    // The port has to be free before the second copy starts, since that copy is expected to hear
    // the router on it.
    holder.Release();
    // Ends the first copy; the reference busy must not be used from here on.
    m_copies.clear();

    // A network the program may not watch (as a unit without AF_NETLINK):
    // the router is still heard.
    ProgramChild& blind = Start("<router>127.0.0.1</router>",
                                {std::string("LD_PRELOAD=") + CORVINET_STALLING_CALLS, "CORVINET_NO_NETLINK=1"});
    EXPECT_EQ(Count(blind.Out(), "Смена сети не отслеживается"), 1u) << blind.Out();
    if (GetParam() == Mode::Headless) {
        EXPECT_EQ(Count(blind.Err(), "cannot watch this machine's network"), 1u) << blind.Err();
    }
    ASSERT_TRUE(Announce(kAnnounced));
    EXPECT_TRUE(blind.WaitForOutput(std::string(kAnnouncedCause) + " " + kAnnounced, kPatience)) << blind.Out();
}

// The test plays the service manager: it binds a datagram socket, names it in NOTIFY_SOCKET and
// reads the STATUS lines the copies send. All copies send to the same socket, so messages from an
// earlier one can still be queued when the next starts.
TEST_F(HeadlessOnlyTest, TheServicesStatusSaysWhatIsWatched)
{
    const std::string socketPath = (m_root / "notify").string();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length plus one takes the closing null along. The path,
    // /tmp/corvinet-watch-XXXXXX/notify, has 33 characters and so fits easily into sun_path.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The latest STATUS that holds part, within the patience.
    const auto statusWith = [fd](const std::string& part) {
        const auto until = SteadyClock::now() + kPatience;
        while (SteadyClock::now() < until) {
            pollfd wait{fd, POLLIN, 0};
            // The short poll lets the loop look at its deadline again even when no message comes.
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // A failed recv gives -1, which is turned into an empty message that matches nothing.
            const std::string message(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
            if (message.rfind("STATUS=", 0) == 0 && message.find(part) != std::string::npos)
                return message;
        }
        return std::string();
    };

    Start("<router>127.0.0.1</router>", {"NOTIFY_SOCKET=" + socketPath});
    EXPECT_NE(statusWith("Все зоны обновлены; Слежение: сеть, роутер 127.0.0.1"), "");
    Reset();

    // The gateway, once the routes name one.
    ASSERT_TRUE(Ip({"route", "add", "default", "via", "127.0.0.2", "dev", "lo"}));
    Start("", {"NOTIFY_SOCKET=" + socketPath});
    EXPECT_NE(statusWith("; Слежение: сеть, роутер 127.0.0.2"), "");
    m_copies.clear();

    // Without netlink, the gateway /proc/net/route shows; without that
    // either, the router is not claimed.
    const std::string stalling = std::string("LD_PRELOAD=") + CORVINET_STALLING_CALLS;
    // No draining is needed before this one: the copies before it named the network ahead of the
    // router, so their messages cannot contain the text looked for.
    Start("", {"NOTIFY_SOCKET=" + socketPath, stalling, "CORVINET_NO_NETLINK=1"});
    EXPECT_NE(statusWith("Все зоны обновлены; Слежение: роутер 127.0.0.2"), "");
    m_copies.clear();
    // What the copies before said is not this one's.
    for (char buffer[4096]; ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) >= 0;) {
    }
    Start("", {"NOTIFY_SOCKET=" + socketPath, stalling, "CORVINET_NO_NETLINK=1", "CORVINET_NO_PROC_NET=1"});
    // This text appears in the earlier copies' messages as well, which is why the queue was
    // emptied first. A leftover that mentions the watch would make the check below fail.
    const std::string blind = statusWith("Все зоны обновлены");
    EXPECT_NE(blind, "");
    EXPECT_EQ(blind.find("Слежение"), std::string::npos) << blind;
    ::close(fd);
}

// --status says what is watched, as the tip and the service's status do.
TEST_P(WatchProgramTest, StatusSaysWhatIsWatched)
{
    Start();
    // m_started is the number of the copy just started. Running --status in that copy's folder is
    // what makes the question reach it.
    const fs::path folder = m_root / ("copy" + std::to_string(m_started));
    ProgramEnd status;
    const auto until = SteadyClock::now() + kPatience;
    // The running copy may not have its status ready at once, so the question is repeated until
    // the answer is complete or the patience is over. The last answer is kept for the expectations
    // below, which then show what was missing.
    for (;;) {
        status = RunProgram(kProgram, {"--status"}, Env(), folder.string());
        if (status.out.ends_with("\nСлежение: сеть, роутер 127.0.0.1\n") || SteadyClock::now() >= until)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_TRUE(status.out.ends_with("Все зоны обновлены\nСлежение: сеть, роутер 127.0.0.1\n")) << status.out;
}

// A copy whose socket name another program held at its start listens once
// the name is free: it tries again at the next change of the network (or
// tick), and says so once, where it said it could not.
TEST_P(WatchProgramTest, ACopyWhoseSocketNameWasTakenListensAtTheFirstChangeAfterItIsFree)
{
    // No runtime folder of the user's alone: the folder's abstract name serves.
    fs::permissions(m_root / "run", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // This is the folder the next Start will use. It has to exist already, because canonical needs
    // a real path and the socket's name is derived from it.
    const fs::path folder = m_root / ("copy" + std::to_string(m_started + 1));
    fs::create_directories(folder);
    const ControlAddress address = ControlAddressFor(fs::canonical(folder).string(), "");
    ASSERT_TRUE(address.abstract);
    // Takes the name the copy will want, so its first attempt to listen must fail. Resetting the
    // pointer later frees the name.
    std::unique_ptr<ControlListener> holder = ControlListener::Listen(address);
    ASSERT_TRUE(holder);
    const auto status = [&] { return RunProgram(kProgram, {"--status"}, Env(), folder.string()); };

    ProgramChild& child = Start();
    // The two modes report in different places and words: with a window, in the log on standard
    // output; headless, on standard error.
    const bool window = CurrentMode() == Mode::Window;
    const std::string& said = window ? child.Out() : child.Err();
    const std::string taken = window ? " - Сокет команд занят, @" + address.name
                                     : "corvinet: cannot listen on the control socket @" + address.name;
    const std::string listening = window ? " - Сокет команд открыт, @" + address.name
                                         : "corvinet: listening on the control socket @" + address.name + " now";
    EXPECT_EQ(Count(said, taken), 1u) << said;
    holder.reset();

    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.1/24", "dev", "lo"}));
    const auto until = SteadyClock::now() + kPatience;
    ProgramEnd asked = status();
    // A non-zero status means that no copy answered yet. Waiting through the child also keeps its
    // output read between the questions.
    while (asked.status != 0 && SteadyClock::now() < until) {
        child.WaitForOutput("\x01never said", 100ms);
        asked = status();
    }
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_TRUE(asked.out.starts_with(std::string("Ваш IP: ") + kAddress)) << asked.out;
    // Said once, however many changes follow.
    ASSERT_TRUE(Ip({"addr", "add", "10.9.0.2/24", "dev", "lo"}));
    child.WaitForOutput("\x01never said", CheckDecider::kSettle + 500ms);
    // The second address gives the copy another occasion to retry. As it is listening by then,
    // neither message may appear a second time.
    EXPECT_EQ(Count(said, listening), 1u) << said;
    EXPECT_EQ(Count(said, taken), 1u) << said;
}

// Without this line the parameterised tests would not run at all; it gives each of them one run
// headless and one with the window.
INSTANTIATE_TEST_SUITE_P(Modes, WatchProgramTest, ::testing::Values(Mode::Headless, Mode::Window), ModeName);

} // namespace
