// The network at its worst, one fault per case, each hitting a whole tick:
// the tick ends within its time-outs, logs what a page that did not come (or
// came wrong) calls for, changes no record, and the next tick, with the
// fault gone, brings every zone in line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "sim/fault_server.h"
#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::UnorderedElementsAre;

namespace {

// Expected log entries are compared as whole strings, so their spelling and the blanks at their
// ends count. Changing a message in the program means changing it here too.
const std::string kCheckFailed = "Ошыбка получения реального IP   ";
const std::string kYourIp = "Ваш IP: 203.0.113.7  ";
const std::string kLogonOk = "user , авторизация прошла успешно  ";
const std::string kLogonFailed = "user , ошибка авторизации  ";
const std::string kReadFailedA = "a.example Ошибка получения IP  ";
const std::string kReadFailedB = "b.example Ошибка получения IP  ";
// The address both zones hold before the tick. An entry with it shows that the read worked and
// found the old record.
const std::string kReadStaleA = "Получен IP a.example 192.0.2.1 ";
const std::string kReadStaleB = "Получен IP b.example 192.0.2.1 ";
const std::string kUpdateStartedA = "Обновление a.example запущено... ";
const std::string kUpdateStartedB = "Обновление b.example запущено... ";
const std::string kUpdateFailedA = "a.example Ошибка изменения IP a.example ";
const std::string kUpdateFailedB = "b.example Ошибка изменения IP b.example ";
// A site that could not be reached; the host is the one the case set.
const std::string kCheckUnreachable = "Оштибка соединения с {check_host}  ";
// The host is a placeholder because the table of cases is built before any test has its servers.
// The test puts in the real host after the tick.
const std::string kServiceUnreachable = "Оштибка соединения с {service_host}  ";

// A tick must end within the time-outs of the few requests it makes; this
// leaves room for a slow, sanitized build.
constexpr auto kTickLimit = std::chrono::seconds(15);

// Gives each test two zones with an outdated address and several kinds of bad server. The address
// check and the hosting service have separate host settings, so a fault can hit one while the
// other works.
class NetworkFaultTest : public UpdaterTest {
public:
    // For the case table below.
    using UpdaterTest::check;
    using UpdaterTest::server;
    using UpdaterTest::service;

    void SetUp() override
    {
        UpdaterTest::SetUp();
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
        SetZones({"a.example", "b.example"});
        // Shows up again as the timer interval the case test expects: 5 minutes are 300,000 ms.
        ChangeSettings([](Settings& settings) { settings.checkMinutes = 5; });
        // A mark that cannot be an address. If it is still there after a tick, the tick has not
        // recorded the found address as done.
        updater->m_strLastIp = "qwe";
    }

    // Runs one tick; the time it took goes to elapsed.
    TickOutcome TimedTick(std::chrono::steady_clock::duration& elapsed)
    {
        // The steady clock does not jump when the system time is set, so the measured span is real
        // elapsed time.
        const auto started = std::chrono::steady_clock::now();
        const TickOutcome outcome = updater->PeriodicTick();
        elapsed = std::chrono::steady_clock::now() - started;
        return outcome;
    }

    void SetCheckHost(const std::string& host)
    {
        ChangeSettings([&host](Settings& settings) { settings.checkHost = host; });
    }
    void SetServiceHost(const std::string& host)
    {
        ChangeSettings([&host](Settings& settings) { settings.serviceHost = host; });
    }

    // Calls action once, right after the first log entry that contains text.
    void OnEntry(const std::string& text, std::function<void()> action)
    {
        // The lambda is mutable because it carries its own done flag. The flag is set before the
        // action runs, so an entry logged by the action cannot start it again. The log line is in
        // the ANSI code page and is converted first, since the texts to find are UTF-8.
        events.onEntry = [text, action, done = false](const LogAppend& append) mutable {
            if (!done && AnsiToUtf8(append.entry.line).find(text) != std::string::npos) {
                done = true;
                action();
            }
        };
    }

    void ClearFaults()
    {
        // The hook goes first, as its action may not have fired yet and would otherwise strike in
        // the next tick. Both hosts then point back at the working server. Expired sessions are
        // not restored here; a new logon has to do that.
        events.onEntry = nullptr;
        server.SetFault(sim::Fault::None);
        SetCheckHost(server.HostPort());
        SetServiceHost(server.HostPort());
    }

    sim::RefusingPort refusing;
    sim::SilentServer silent;
    // Made by the cases that need it, as the reply is given when the server is built. The fixture
    // owns it, so it outlives the tick that talks to it.
    std::unique_ptr<sim::RawServer> raw;
};

// One row of the table: how to cause the fault and what the tick must then log and return.
struct FaultCase {
    const char* name;
    // Takes the fixture as a parameter because the table is static, while the servers belong to
    // the test object that exists only during a run.
    std::function<void(NetworkFaultTest&)> arrange;
    // In the order they are logged. Host placeholders are allowed and are filled in before the
    // comparison.
    std::vector<std::string> entries; // of the tick that meets the fault
    bool addressFound;                // what that tick returns
};

// GoogleTest finds this by the type of its argument and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

std::string LogonForm() { return sim::ServiceSite::LogonFormPage("Внутренняя ошибка сервера."); }

// The cases follow the tick: address check, logon, reading a zone, updating it. The expected
// entries show how far it gets: a failed check or logon ends the list, while a failure in one zone
// still lets the other be tried. They also tell two failures apart: no usable answer gives the
// entry with the host, and a page that came but does not hold what is needed gives the entry of
// the failed step.
const FaultCase kCases[] = {
    // The address check meets the fault: no address, so no synchronisation.
    {"CheckRefused", [](NetworkFaultTest& t) { t.SetCheckHost(t.refusing.HostPort()); }, {kCheckUnreachable}, false},
    {"CheckHostNotResolved",
     [](NetworkFaultTest& t) { t.SetCheckHost("checkip.nowhere.invalid"); },
     {kCheckUnreachable},
     false},
    {"CheckSilent", [](NetworkFaultTest& t) { t.SetCheckHost(t.silent.HostPort()); }, {kCheckUnreachable}, false},
    {"CheckDroppedMidPage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/index.php"); },
     {kCheckFailed},
     false},
    {"CheckPageOf20MiB",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::HugePage, "/index.php"); },
     {kCheckUnreachable},
     false},
    {"CheckError500WithLogonForm",
     [](NetworkFaultTest& t) {
         // The canned fault answers with whatever page was stored here. This one is readable HTML
         // but holds no address, so the check counts as failed, not as unreachable.
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/index.php");
     },
     {kCheckFailed},
     false},
    {"CheckRedirectLoop",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/index.php"); },
     {kCheckUnreachable},
     false},
    {"CheckGarbage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::Garbage, "/index.php"); },
     {kCheckFailed},
     false},
    {"CheckZeroBytes",
     [](NetworkFaultTest& t) {
         // Built from a count, since a literal of zero bytes would be taken as an empty string.
         t.server.SetFaultPage(200, std::string(4096, '\0'));
         t.server.SetFault(sim::Fault::CannedPage, "/index.php");
     },
     {kCheckFailed},
     false},
    {"CheckAnswerNotHttp",
     [](NetworkFaultTest& t) {
         // The length keeps the leading zero byte, which would otherwise end the string at once.
         // 20 is the whole array: 19 characters and the closing zero of the literal.
         t.raw = std::make_unique<sim::RawServer>(std::string("\0\x01\x02 not http \xFF\xFE\r\n\r\n", 20));
         t.SetCheckHost(t.raw->HostPort());
     },
     {kCheckUnreachable},
     false},
    {"CheckHeadCutShort",
     [](NetworkFaultTest& t) {
         // The head breaks off inside a header line, so there is no complete answer and the host
         // counts as unreachable. A page broken off after its head is expected as a failed check
         // instead.
         t.raw = std::make_unique<sim::RawServer>("HTTP/1.1 200 OK\r\nContent-Type: text/ht");
         t.SetCheckHost(t.raw->HostPort());
     },
     {kCheckUnreachable},
     false},

    // The address is found; the hosting service meets the fault.
    {"ServiceRefused",
     [](NetworkFaultTest& t) { t.SetServiceHost(t.refusing.HostPort()); },
     {kYourIp, kServiceUnreachable},
     true},
    {"ServiceHostNotResolved",
     [](NetworkFaultTest& t) { t.SetServiceHost("dns.nowhere.invalid"); },
     {kYourIp, kServiceUnreachable},
     true},
    {"ServiceSilent",
     [](NetworkFaultTest& t) { t.SetServiceHost(t.silent.HostPort()); },
     {kYourIp, kServiceUnreachable},
     true},
    {"LogonDroppedMidPage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/logon.php"); },
     {kYourIp, kLogonFailed},
     true},
    {"LogonError500WithLogonForm",
     [](NetworkFaultTest& t) {
         // The form in reply to a logon means that nobody is logged on, so the tick stops there
         // and neither zone is read.
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/logon.php");
     },
     {kYourIp, kLogonFailed},
     true},
    {"LogonRedirectLoop",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/logon.php"); },
     {kYourIp, kServiceUnreachable},
     true},
    {"ZonePageDroppedMidPage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    // No page at all: the read fails all the same, and says so.
    {"ZonePageOf20MiB",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::HugePage, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    {"ZonePageError500Empty",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::ServerError, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    {"ZonePageEmpty",
     [](NetworkFaultTest& t) {
         // An empty page with status 200 is expected to end like an empty error 500: both reads
         // fail, and no update is started.
         t.server.SetFaultPage(200, "");
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php");
     },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    // The update's own page fails; the read before it went well.
    {"UpdateError500Empty",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::ServerError, "/edit.php?f1="); },
     {kYourIp, kLogonOk, kReadStaleA, kUpdateStartedA, kUpdateFailedA, kReadStaleB, kUpdateStartedB, kUpdateFailedB},
     true},
    {"UpdateEmpty",
     [](NetworkFaultTest& t) {
         // The path with "?f1=" catches the update alone, so the read of the same page before it
         // still works. An empty reply has nothing to read back and the failure is logged straight
         // away. Where half a page arrives, as in the next case, the old address is read and
         // logged a second time before the failure.
         t.server.SetFaultPage(200, "");
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php?f1=");
     },
     {kYourIp, kLogonOk, kReadStaleA, kUpdateStartedA, kUpdateFailedA, kReadStaleB, kUpdateStartedB, kUpdateFailedB},
     true},
    {"UpdateDroppedMidPage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/edit.php?f1="); },
     {kYourIp, kLogonOk, kReadStaleA, kUpdateStartedA, kReadStaleA, kUpdateFailedA, kReadStaleB, kUpdateStartedB,
      kReadStaleB, kUpdateFailedB},
     true},
    {"ZonePageError500WithLogonForm",
     [](NetworkFaultTest& t) {
         // The same form as in the logon case, but met after a good logon: here it makes each
         // zone's read fail and leaves the logon entry as it was.
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php");
     },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    {"ZonePageRedirectLoop",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    {"ZonePageGarbage",
     [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::Garbage, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    {"ZonePageZeroBytes",
     [](NetworkFaultTest& t) {
         // The status is 200 and the page has a plausible size, so only its content can make the
         // read fail.
         t.server.SetFaultPage(200, std::string(6000, '\0'));
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php");
     },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    // The session cookie runs out between the logon and the zone pages,
    // which then show the logon form.
    {"SessionExpiresAfterLogon",
     [](NetworkFaultTest& t) { t.OnEntry("авторизация прошла успешно", [&t] { t.service.ExpireSessions(); }); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB},
     true},
    // ... or between a zone's read and its update: the update lands on the
    // logon form, and the read-back says so.
    {"SessionExpiresBeforeUpdate",
     [](NetworkFaultTest& t) { t.OnEntry("Получен IP a.example", [&t] { t.service.ExpireSessions(); }); },
     {kYourIp, kLogonOk, "Получен IP a.example 192.0.2.1 ", "Обновление a.example запущено... ", kReadFailedA,
      "a.example Ошибка изменения IP a.example ", kReadFailedB},
     true},
};

// Joins the fixture with one row of the table. GoogleTest builds a new object for each row, so no
// fault or log entry carries over to the next case.
class NetworkFaultCase : public NetworkFaultTest, public ::testing::WithParamInterface<FaultCase> {};

// Two ticks on one updater: the first meets the fault and must leave records and state untouched,
// the second must then succeed without a restart or any other help than the fault being gone.
TEST_P(NetworkFaultCase, TheTickSurvivesAndTheNextOneWorks)
{
    const FaultCase& c = GetParam();
    // Runs after SetUp, so the hosts it sets replace the working ones.
    c.arrange(*this);

    std::chrono::steady_clock::duration elapsed{};
    const TickOutcome outcome = TimedTick(elapsed);
    EXPECT_EQ(outcome.addressFound, c.addressFound);
    // A synchronisation is reported exactly when an address was found. Without one there is
    // nothing to write into the zones.
    EXPECT_EQ(outcome.sync.has_value(), c.addressFound);
    if (outcome.sync) {
        EXPECT_NE(outcome.sync->result, SyncOutcome::Result::Complete);
    }
    EXPECT_LT(elapsed, kTickLimit);
    // A copy, since the row is shared and constant while the placeholders have to be filled in.
    std::vector<std::string> expected = c.entries;
    for (std::string& entry : expected) {
        // The hosts come from the settings still in force during the fault, so this has to stay
        // before ClearFaults, which puts the working host back.
        for (const auto& [name, host] :
             {std::pair{std::string("{check_host}"), updater->CurrentSettings().checkHost},
              std::pair{std::string("{service_host}"), updater->CurrentSettings().serviceHost}}) {
            if (const auto at = entry.find(name); at != std::string::npos)
                entry.replace(at, name.size(), host.bytes());
        }
    }
    // Checks order and number as well, so an extra entry fails the case just as a missing one
    // does.
    EXPECT_THAT(Entries(), ElementsAreArray(expected));
    // The log file and the log in memory must agree to the byte, also after a tick that failed.
    EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
    // Nothing was changed, and nothing counts as done.
    EXPECT_EQ(service.UpdatesApplied(), 0);
    // An update that reached the server in spite of the fault would show here, whatever the log
    // says.
    EXPECT_EQ(service.Record("a.example"), kStale);
    EXPECT_EQ(service.Record("b.example"), kStale);
    EXPECT_EQ(updater->m_strLastIp, Text("qwe"));
    // The timer is armed for the next tick whatever happened.
    EXPECT_TRUE(events.armed);
    EXPECT_EQ(events.intervalMs, 5 * 60000);

    ClearFaults();
    // Emptied so that the entries looked at below come from the second tick alone.
    ClearLogAndRequests();
    const TickOutcome next = TimedTick(elapsed);
    EXPECT_TRUE(next.addressFound);
    // Stops the test if there is no result, because the next line reads through it.
    ASSERT_TRUE(next.sync);
    EXPECT_EQ(next.sync->result, SyncOutcome::Result::Complete);
    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ(service.Record("b.example"), kAddress);
    EXPECT_EQ(updater->m_strLastIp, Text(kAddress));
    ASSERT_FALSE(Entries().empty());
    // The zones are worked through in the order they were set, so the success of the second one is
    // the last entry.
    EXPECT_EQ(Entries().back(), "IP b.example изменен ");
}

// Makes one test of each row, named after it. GoogleTest accepts only letters, digits and
// underscores in such names and wants them unique, which the name field of a new row has to
// respect.
INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             return std::string(param.param.name);
                         });

// A list that fails to arrive must give no value at all, not an empty list, which would read as an
// account without zones.
TEST_F(NetworkFaultTest, AZoneListThatDoesNotComeWholeLeavesTheListAlone)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"silent", [this] { SetServiceHost(silent.HostPort()); }},
        {"refused", [this] { SetServiceHost(refusing.HostPort()); }},
        {"dropped", [this] { server.SetFault(sim::Fault::DropMidPage, "/zonelist.php"); }},
        {"20 MiB", [this] { server.SetFault(sim::Fault::HugePage, "/zonelist.php"); }},
        {"garbage", [this] { server.SetFault(sim::Fault::Garbage, "/zonelist.php"); }},
        {"redirect loop", [this] { server.SetFault(sim::Fault::RedirectLoop, "/zonelist.php"); }},
        {"500 with the logon form",
         [this] {
             server.SetFaultPage(500, LogonForm());
             server.SetFault(sim::Fault::CannedPage, "/zonelist.php");
         }},
        {"session expired", [this] { service.ExpireSessions(); }},
    };
    for (const auto& c : cases) {
        // The order matters: the faults go first so that the logon can succeed, the logon replaces
        // a session the round before may have expired, and its log entries are cleared before the
        // new fault is set.
        ClearFaults();
        ASSERT_TRUE(updater->Logon("user", "secret"));
        ClearLogAndRequests();
        c.arrange();

        const auto started = std::chrono::steady_clock::now();
        // Three signs of failure are checked together: no value returned, exactly one log entry,
        // and no list passed on to the listener.
        EXPECT_EQ(updater->FetchZoneList(), std::nullopt) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, kTickLimit) << c.name;
        EXPECT_THAT(Entries(), ElementsAre("Ошибка получения списка зон   ")) << c.name;
        // This record is not emptied between the rounds, so it also shows that no earlier round
        // passed on a list.
        EXPECT_TRUE(events.zoneLists.empty()) << c.name;
    }
    ClearFaults();
    ASSERT_TRUE(updater->Logon("user", "secret"));
    const auto names = updater->FetchZoneList();
    ASSERT_TRUE(names);
    // Compared without regard to order, so the test does not depend on how the server sorts its
    // zones.
    EXPECT_THAT(*names, UnorderedElementsAre("a.example", "b.example"));
    // One list in total: the failed rounds added none and the good one is passed on once.
    EXPECT_EQ(events.zoneLists.size(), 1u);
}

TEST_F(NetworkFaultTest, ASilentServerHoldsATickOnlyForItsStallTimeout)
{
    HttpLimits limits = TestLimits();
    // Short enough to wait for in a test. The limit belongs to the HTTP session, so a new updater
    // is built around a session opened with it.
    limits.stallTimeoutSeconds = 2;
    NewUpdater(CurlHttpSession::Open(limits));
    SetCheckHost(silent.HostPort());
    std::chrono::steady_clock::duration elapsed{};
    EXPECT_FALSE(TimedTick(elapsed).addressFound);
    // The lower bound lies a little under the two seconds to allow for timer tolerance. It proves
    // that the tick really waited, while a refused connection would end almost at once. The upper
    // bound leaves room for a slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    // A single connection: the tick does not try the silent server again, which would double the
    // wait.
    EXPECT_EQ(silent.ConnectionsAccepted(), 1);
}

TEST_F(NetworkFaultTest, ARawServerSeesOnlyAPlainGet)
{
    // The request the program sends, byte for byte, to a server of no kind.
    raw = std::make_unique<sim::RawServer>("garbage");
    SetCheckHost(raw->HostPort());
    // The result is ignored, because the reply is not HTTP and only the request matters here.
    updater->GetExternalIp();
    // Must hold before the first element is read below.
    ASSERT_EQ(raw->Heads().size(), 1u);
    // Three lines and nothing more: no Accept header, which libcurl adds unless told otherwise.
    // Host carries the port, as the server does not listen on the standard one.
    EXPECT_EQ(raw->Heads()[0],
              "GET /index.php HTTP/1.1\r\nHost: " + raw->HostPort() + "\r\nUser-Agent: WinInet Test\r\n\r\n");
}

} // namespace
