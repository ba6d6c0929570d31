// Failures the user must see in the log: a check site or a hosting service
// that cannot be reached, and a service with no host set.

#include <memory>

#include "sim/fault_server.h"
#include "tests/core/updater_fixture.h"

namespace {

// Drives the updater into failing connections and compares the log entries, the balloons and the
// last status with what the user should be told. UnreachableHost sets up one kind of failure and
// returns the host to put in the settings, as check site in one test and as service in another.
// The tests then tell apart a site that could not be reached, a page that came back but was of no
// use, and a setting left empty. Some kinds put a fault on the shared server, which stays until
// the test clears it.
const std::string kYourIp = "Ваш IP: 203.0.113.7  ";
const std::string kSettingError = "Ошибка в настройке service_host  ";

// The host is part of the entry, so a test has to pass the same string it put in the settings.
std::string Unreachable(const std::string& host) { return "Оштибка соединения с " + host + "  "; }

// A redirect whose target no request can be made to.
const std::string kMalformedRedirect
    = "HTTP/1.1 302 Found\r\nLocation: http://exa mple/x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

class FailureEntriesTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        ChangeSettings([](Settings& s) {
            s.checkMinutes = 1;
            s.notifySeconds = 5;
        });
        // The address is the one the zones carry: a tick that finds it checks only.
        updater->m_strLastIp = kAddress;
    }

    // The host of each unreachable kind, kept alive for the test.
    std::string UnreachableHost(const std::string& kind)
    {
        // Each call makes a new server for the kinds that own one and drops the one held before,
        // so an earlier host is no longer served once the same kind is asked for again.
        if (kind == "refused") {
            m_refusing = std::make_unique<sim::RefusingPort>();
            return m_refusing->HostPort();
        }
        if (kind == "silent") {
            m_silent = std::make_unique<sim::SilentServer>();
            return m_silent->HostPort();
        }
        // The .invalid domain is reserved and never resolves, so this kind needs no server.
        if (kind == "not resolved")
            return "checkip.nowhere.invalid";
        if (kind == "closed without answer") {
            m_raw = std::make_unique<sim::RawServer>("");
            return m_raw->HostPort();
        }
        if (kind == "redirect to a malformed address") {
            m_raw = std::make_unique<sim::RawServer>(kMalformedRedirect);
            return m_raw->HostPort();
        }
        // This kind and the empty page return the host of the shared server, which also answers as
        // the working site. A caller must clear the fault before it expects a good answer.
        if (kind == "redirect loop") {
            server.SetFault(sim::Fault::RedirectLoop);
            return server.HostPort();
        }
        if (kind == "empty page") {
            server.SetFaultPage(200, "");
            server.SetFault(sim::Fault::CannedPage);
            return server.HostPort();
        }
        // An unknown kind marks the test failed but does not stop it; the empty host is returned
        // only so that the caller can go on.
        ADD_FAILURE() << "no such kind: " << kind;
        return {};
    }

    std::unique_ptr<sim::RefusingPort> m_refusing;
    std::unique_ptr<sim::SilentServer> m_silent;
    std::unique_ptr<sim::RawServer> m_raw;
};

TEST_F(FailureEntriesTest, AnUnreachableCheckSiteIsLoggedOncePerOutage)
{
    for (const char* kind : {"refused", "silent", "not resolved", "closed without answer",
                             "redirect to a malformed address", "redirect loop", "empty page"}) {
        SCOPED_TRACE(kind);
        ChangeSettings([this](Settings& s) { s.checkHost = server.HostPort(); });
        // A good answer ends the outage the previous kind left behind at the end of its round;
        // without it the first failure below would count as a repeat and go unlogged.
        ASSERT_TRUE(updater->GetExternalIp());
        ClearLogAndRequests();
        events.balloons.clear();
        // Called only after the good check above, since two kinds break the very server that check
        // relies on.
        const std::string host = UnreachableHost(kind);
        ChangeSettings([&host](Settings& s) { s.checkHost = host; });

        for (int tick = 0; tick < 3; ++tick)
            EXPECT_FALSE(updater->PeriodicTick().addressFound);
        // Three failing ticks, one entry: the second and third add nothing, and the balloon count
        // below follows the same rule.
        EXPECT_EQ(Entries(), std::vector<std::string>{Unreachable(host)});
        ASSERT_EQ(events.balloons.size(), 1u);
        EXPECT_TRUE(events.balloons[0].has_value()) << "a failure deserves its balloon";
        ASSERT_FALSE(events.statuses.empty());
        EXPECT_TRUE(events.statuses.back().checkUnreachable);
        EXPECT_EQ(events.statuses.back().checkHost, Text(host));

        // The site is back: the usual entry, and the next outage is told again.
        server.SetFault(sim::Fault::None);
        // For the kinds on the shared server this host does not change at all, so it is the good
        // answer, not a new setting, that lets the next outage be logged.
        ChangeSettings([this](Settings& s) { s.checkHost = server.HostPort(); });
        EXPECT_TRUE(updater->PeriodicTick().addressFound);
        EXPECT_FALSE(events.statuses.back().checkUnreachable);
        const std::string again = UnreachableHost(kind);
        ChangeSettings([&again](Settings& s) { s.checkHost = again; });
        updater->GetExternalIp();
        // Five checks in all, three failing, one good, one failing, leave three entries.
        EXPECT_EQ(Entries(), (std::vector<std::string>{Unreachable(host), kYourIp, Unreachable(again)}));
        server.SetFault(sim::Fault::None);
    }
}

TEST_F(FailureEntriesTest, AFetchedCheckPageWithoutAnAddressIsNoConnectionFailure)
{
    check.SetPage("<html><body>Сервис временно недоступен</body></html>");
    updater->GetExternalIp();
    updater->GetExternalIp();
    // Unlike an outage, this failure is logged each time: two checks, two entries.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{"Ошыбка получения реального IP   ", "Ошыбка получения реального IP   "}));
    EXPECT_FALSE(events.statuses.back().checkUnreachable);
}

TEST_F(FailureEntriesTest, ALogonPageNotFetchedIsAConnectionFailureNotAWrongPassword)
{
    const struct {
        const char* kind;
        // Only the empty page counts as reached: it arrives with status 200, and having no sign of
        // a logon it is put down to the account.
        bool reached; // the page came back, so it speaks about the account
    } cases[] = {
        {"refused", false},
        {"silent", false},
        {"not resolved", false},
        {"closed without answer", false},
        {"redirect to a malformed address", false},
        {"redirect loop", false},
        {"empty page", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ClearLogAndRequests();
        const std::string host = UnreachableHost(c.kind);
        // Only the service host is changed; Logon does not ask the check site, so no address entry
        // comes before the failure.
        ChangeSettings([&host](Settings& s) { s.serviceHost = host; });
        EXPECT_FALSE(updater->Logon());
        EXPECT_EQ(Entries(), std::vector<std::string>{c.reached ? "user , ошибка авторизации  " : Unreachable(host)});
        server.SetFault(sim::Fault::None);
    }

    // A logon form in answer is the account's failure, as always.
    ClearLogAndRequests();
    service.SetRefuseLogon(true);
    ChangeSettings([this](Settings& s) { s.serviceHost = server.HostPort(); });
    EXPECT_FALSE(updater->Logon());
    EXPECT_EQ(Entries(), std::vector<std::string>{"user , ошибка авторизации  "});
}

TEST_F(FailureEntriesTest, ASynchronisationWhoseServiceIsDownSaysSo)
{
    sim::RefusingPort refusing;
    SetZones({"a.example"});
    ChangeSettings([&refusing](Settings& s) { s.serviceHost = refusing.HostPort(); });
    EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::LogonFailed);
    // The check site still works, so the address is found first and the failure appears only at
    // the logon.
    EXPECT_EQ(Entries(), (std::vector<std::string>{kYourIp, Unreachable(refusing.HostPort())}));
    // The outcome and the status call this a failed logon as well; only the log entry tells an
    // unreachable service from a refused account.
    EXPECT_TRUE(events.statuses.back().logonFailed);
}

TEST_F(FailureEntriesTest, AnEmptyServiceHostSendsNothingAndNamesTheSetting)
{
    SetZones({"a.example", "b.example"});
    ChangeSettings([](Settings& s) { s.serviceHost = Text(); });

    EXPECT_FALSE(updater->Logon());
    EXPECT_EQ(updater->FetchZoneList(), std::nullopt);
    updater->ReadAllZones();
    EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::LogonFailed);
    // In call order: one entry each for Logon, FetchZoneList and ReadAllZones, which makes a
    // single one despite two zones, then the address and the setting from SyncZones.
    EXPECT_EQ(Entries(),
              (std::vector<std::string>{kSettingError, kSettingError, kSettingError, kYourIp, kSettingError}));
    // The single request is the address check of SyncZones; the four calls send nothing to a
    // service.
    EXPECT_EQ(RequestLines(), std::vector<std::string>{kCheckRequest});
}

} // namespace
