// A list of check sites: asked in the written order, the next standing in
// for one that fails, and each outage told once.

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "sim/fault_server.h"
#include "tests/core/updater_fixture.h"

namespace {

// Differs from kAddress, which the fixture's server gives, so the address returned tells which
// site answered.
constexpr const char* kFirstAddress = "198.51.100.9";
const std::string kSecondAnswer = "Ваш IP: 203.0.113.7  ";
const std::string kFirstAnswer = "Ваш IP: 198.51.100.9  ";

// Two texts for two kinds of failure: this one for a site that gave no page, the next for a page
// without a usable address. The unreachable field of the case tables picks between them.
std::string Unreachable(const std::string& site) { return "Оштибка соединения с " + site + "  "; }
std::string NoAddress(const std::string& site) { return "Ошыбка получения реального IP " + site + "  "; }

// The fixture's own server answers as the second site; the first is a
// server of its own that can fail in every way a check site does.
class SeveralCheckSitesTest : public UpdaterTest {
protected:
    // With notifySeconds at 5 a level 2 entry raises a balloon, as the test of a full outage
    // counts, so a count of 0 in another test says something about the entry's level.
    void SetUp() override
    {
        UpdaterTest::SetUp();
        firstCheck.Install(first);
        first.Start();
        ChangeSettings([](Settings& s) {
            s.checkMinutes = 1;
            s.notifySeconds = 5;
        });
    }
    void TearDown() override
    {
        // Members of this class are destroyed before those of the base, so the updater, which the
        // base holds, is released while first still stands.
        updater.reset();
        UpdaterTest::TearDown();
    }

    void SetSites(const std::string& list)
    {
        ChangeSettings([&list](Settings& s) { s.checkHost = list; });
    }
    std::vector<int> Levels() const
    {
        std::vector<int> levels;
        for (const LogAppend& append : events.appends)
            levels.push_back(append.entry.level);
        return levels;
    }
    int Balloons() const
    {
        // events.balloons has a slot for each entry, empty where no balloon was shown, so its size
        // would count entries and not balloons.
        int shown = 0;
        for (const auto& balloon : events.balloons)
            shown += balloon.has_value() ? 1 : 0;
        return shown;
    }
    int FirstAsked() const { return static_cast<int>(first.Requests().size()); }

    sim::SimServer first;
    sim::CheckSite firstCheck{kFirstAddress};
    sim::RefusingPort refusing;
};

TEST_F(SeveralCheckSitesTest, TheFirstSiteThatAnswersCountsAndTheOthersAreNotAsked)
{
    SetSites(first.HostPort() + ", " + server.HostPort());
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(updater->GetExternalIp(), Text(kFirstAddress));
    EXPECT_EQ(RequestLinesOf(first), (std::vector<std::string>{kCheckRequest, kCheckRequest}));
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(events.statuses.back().addressSite, Text(first.HostPort()));

    // The written order rules, not the site that answered last.
    SetSites(server.HostPort() + " " + first.HostPort());
    EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
    EXPECT_EQ(FirstAsked(), 2);
    EXPECT_EQ(events.statuses.back().addressSite, Text(server.HostPort()));
    EXPECT_EQ(Entries(), (std::vector<std::string>{kFirstAnswer, kFirstAnswer, kSecondAnswer}));
}

// Each case breaks the first site in one way and leaves the second working, so the check succeeds
// and the failure shows only in the log. The last three rows give a well-formed address that no
// host on the public internet can have, and it must count as no address.
TEST_F(SeveralCheckSitesTest, AFailingSiteIsToldOnceInTheLogOnlyAndAskedFirstAgainAtEachCheck)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        std::function<void()> mend; // nullptr: the site cannot come back
        bool unreachable;           // no page came back, as opposed to a page without a usable address
    } cases[] = {
        {"refused", nullptr, nullptr, true},
        {"timed out", [this] { first.SetFault(sim::Fault::Stall); }, [this] { first.SetFault(sim::Fault::None); },
         true},
        {"empty error page", [this] { first.SetFault(sim::Fault::ServerError); },
         [this] { first.SetFault(sim::Fault::None); }, true},
        {"garbage", [this] { first.SetFault(sim::Fault::Garbage); }, [this] { first.SetFault(sim::Fault::None); },
         false},
        {"captive portal", [this] { firstCheck.SetPage("<body>Please sign in</body>"); },
         [this] { firstCheck.SetPage(""); }, false},
        {"private address", [this] { firstCheck.SetAddress("192.168.1.1"); },
         [this] { firstCheck.SetAddress(kFirstAddress); }, false},
        {"carrier NAT address", [this] { firstCheck.SetAddress("100.64.0.1"); },
         [this] { firstCheck.SetAddress(kFirstAddress); }, false},
        {"broadcast address", [this] { firstCheck.SetAddress("255.255.255.255"); },
         [this] { firstCheck.SetAddress(kFirstAddress); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string site = c.fail ? first.HostPort() : refusing.HostPort();
        const std::string failed = c.unreachable ? Unreachable(site) : NoAddress(site);
        SetSites(site + "," + server.HostPort());
        if (c.mend) {
            c.mend();
            // One good answer first ends the outage the case before may have left, so that the
            // failure below counts as a new one.
            ASSERT_EQ(updater->GetExternalIp(), Text(kFirstAddress));
        }
        ClearLogAndRequests();
        first.ClearRequests();
        if (c.fail)
            c.fail();

        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
        EXPECT_EQ(Entries(), (std::vector<std::string>{failed, kSecondAnswer, kSecondAnswer, kSecondAnswer}));
        EXPECT_EQ(Levels(), (std::vector<int>{0, 0, 0, 0}));
        EXPECT_EQ(Balloons(), 0);
        EXPECT_FALSE(events.statuses.back().checkFailed);
        EXPECT_EQ(events.statuses.back().addressSite, Text(server.HostPort()));
        // The refused case ends here: its site is the port, so first saw no request and has
        // nothing to come back from.
        if (!c.mend)
            continue;
        // Asked first at every check: the answer never rotates to the other site.
        EXPECT_EQ(FirstAsked(), 3);

        // Back, it answers again; failing anew is another outage, told again.
        c.mend();
        EXPECT_EQ(updater->GetExternalIp(), Text(kFirstAddress));
        c.fail();
        EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
        // The same failure text stands twice, with the first site's answer between the two; that
        // answer ends the first outage and lets the second be told.
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{failed, kSecondAnswer, kSecondAnswer, kSecondAnswer, kFirstAnswer, failed,
                                            kSecondAnswer}));
        c.mend();
    }
}

// The port that refuses is listed ahead of first, so both the log and checkHost must name the
// latter, as the last one tried.
TEST_F(SeveralCheckSitesTest, WhenEverySiteFailsTheLastOneAskedIsNamedOncePerOutage)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        bool unreachable;
    } cases[] = {
        {"last timed out", [this] { first.SetFault(sim::Fault::Stall); }, true},
        {"last gave a private address", [this] { firstCheck.SetAddress("10.0.0.1"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one server and do not mend it at their end, so the stall of the first
        // case has to be lifted before the second.
        first.SetFault(sim::Fault::None);
        firstCheck.SetAddress(kFirstAddress);
        SetSites(refusing.HostPort() + " " + first.HostPort());
        ASSERT_EQ(updater->GetExternalIp(), Text(kFirstAddress));
        ClearLogAndRequests();
        // Planted so that the end of the case can tell an address that was kept from one that was
        // cleared.
        updater->m_strCurrentIp = kFirstAddress;
        c.fail();

        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
        // A site that cannot be reached is told once; a page without an
        // address at every check, as with one site.
        const std::string last = c.unreachable ? Unreachable(first.HostPort()) : NoAddress(first.HostPort());
        const std::vector<std::string> told
            = c.unreachable ? std::vector<std::string>{last} : std::vector<std::string>{last, last, last};
        EXPECT_EQ(Entries(), told);
        EXPECT_EQ(Balloons(), static_cast<int>(told.size()));
        EXPECT_EQ(Levels(), std::vector<int>(told.size(), 2));
        // A site out of reach says nothing about the address, so the known one stays; a page
        // without an address clears it.
        EXPECT_EQ(updater->m_strCurrentIp, c.unreachable ? Text(kFirstAddress) : Text());
        EXPECT_TRUE(events.statuses.back().checkFailed);
        EXPECT_EQ(events.statuses.back().checkUnreachable, c.unreachable);
        EXPECT_EQ(events.statuses.back().checkHost, Text(first.HostPort()));
    }
}

// During the outage the log names just the last site, here the fixture's server with its sign-in
// page. The two sites ahead of it failed as well, and their entries come at level 0 once a later
// site answers, ahead of that answer.
TEST_F(SeveralCheckSitesTest, ASiteDownThroughAWholeOutageIsToldWhenALaterOneStandsIn)
{
    SetSites(refusing.HostPort() + " " + first.HostPort() + " " + server.HostPort());
    first.SetFault(sim::Fault::Stall);
    check.SetPage("<body>Please sign in</body>");
    EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
    EXPECT_EQ(Entries(), std::vector<std::string>{NoAddress(server.HostPort())});

    // The last site is back: the two before it are told now, once.
    check.SetPage("");
    EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
    EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{NoAddress(server.HostPort()), Unreachable(refusing.HostPort()),
                                        Unreachable(first.HostPort()), kSecondAnswer, kSecondAnswer}));
    EXPECT_EQ(Levels(), (std::vector<int>{2, 0, 0, 0, 0}));
}

TEST_F(SeveralCheckSitesTest, AnAbortEndsTheCheckWithoutAskingTheSitesAfter)
{
    // A stall far longer than the abort can take to come, even on a loaded machine.
    HttpLimits limits = TestLimits();
    limits.stallTimeoutSeconds = 60;
    // The limits go in when the session is opened, so a longer stall needs an updater with a new
    // session.
    NewUpdater(CurlHttpSession::Open(limits));
    SetSites(first.HostPort() + " " + server.HostPort());
    first.SetFault(sim::Fault::Stall);
    std::thread aborter([this] {
        // The abort has to fall into a running request, so the thread waits until the first site
        // has seen one.
        while (first.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        updater->Abort();
    });
    EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
    // Destroying a thread that was not joined ends the program, so this line must be reached: an
    // ASSERT above it would return past the join.
    aborter.join();
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(events.appends.empty());
}

} // namespace
