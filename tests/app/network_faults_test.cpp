// The network at its worst, one fault per case, each hitting a whole tick:
// the tick ends within its time-outs, logs what a page that did not come (or
// came wrong) calls for, changes no record, and the next tick, with the
// fault gone, brings every zone in line.

#include <QFile>
#include <QListWidget>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "service_fixture.h"
#include "sim/fault_server.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Entries are compared whole, so the trailing spaces count. A log entry has three parts, each
// followed by a space: with two of them empty the text ends in three spaces, with only the last
// one empty in two.
const std::string kCheckFailed = "Ошыбка получения реального IP   ";
const std::string kYourIp = "Ваш IP: 203.0.113.7  ";
const std::string kLogonOk = "user , авторизация прошла успешно  ";
const std::string kLogonFailed = "user , ошибка авторизации  ";
const std::string kReadFailedA = "a.example Ошибка получения IP  ";
const std::string kReadFailedB = "b.example Ошибка получения IP  ";

// A tick must end within the time-outs of the few requests it makes; this
// leaves room for a slow, sanitized build.
constexpr auto kTickLimit = std::chrono::seconds(15);

// Two zones start with a stale record and a healthy server. A test brings in a fault either by
// pointing one of the dialog's two hosts at another server or by making the simulated service
// misbehave on one path; ClearFaults() takes both kinds back, so the same dialog can then run a
// healthy tick.
class NetworkFaultTest : public ServiceTest {
public:
    // For the case table below.
    using DialogTest::dlg;
    using ServiceTest::check;
    using ServiceTest::server;
    using ServiceTest::service;

    void SetUp() override
    {
        ServiceTest::SetUp();
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
        SetZones({"a.example", "b.example"});
        dlg->m_nCheckMinutes = 5;
        // Not an address, so it differs from anything a tick can find: a failed tick must leave it
        // alone, and a successful one must replace it with kAddress.
        dlg->m_strLastIp = "qwe";
    }

    // Runs one tick; the time it took goes to elapsed.
    bool TimedTick(std::chrono::steady_clock::duration& elapsed)
    {
        const auto started = std::chrono::steady_clock::now();
        const bool found = dlg->PeriodicTick();
        elapsed = std::chrono::steady_clock::now() - started;
        return found;
    }

    // Calls action once, right after the first log entry that contains text.
    void OnEntry(const std::string& text, std::function<void()> action)
    {
        // Shared, because the flag must outlive this call and be the same one in whatever copy of
        // the lambda the connection holds.
        auto done = std::make_shared<bool>(false);
        m_hooks.push_back(QObject::connect(dlg.get(), &CUpdaterDlg::logEntryAdded, dlg.get(),
                                           [text, action, done](const QString& line) {
                                               if (!*done && line.toStdString().find(text) != std::string::npos) {
                                                   *done = true;
                                                   action();
                                               }
                                           }));
    }

    // Undoes what a case arranged through hosts, server faults and hooks. Expired sessions are not
    // renewed here: that takes a new logon.
    void ClearFaults()
    {
        // A hook whose text never turned up is still waiting and would otherwise fire during the
        // healthy tick that follows.
        for (const auto& hook : m_hooks)
            QObject::disconnect(hook);
        m_hooks.clear();
        server.SetFault(sim::Fault::None);
        dlg->m_strCheckHost = server.HostPort();
        dlg->m_strServiceHost = server.HostPort();
    }

    // A file that cannot be opened reads as empty, so a tick that logs nothing compares equal to
    // the empty log whether or not log.inf exists.
    std::string LogFile() const
    {
        QFile file("log.inf");
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

    sim::RefusingPort refusing;
    sim::SilentServer silent;
    std::vector<QMetaObject::Connection> m_hooks;
    // Null unless a test needs an answer of its own making. The fixture owns it, so the server is
    // still there when the tick runs, after arrange has returned.
    std::unique_ptr<sim::RawServer> raw;
};

// One row of the table: arrange runs after SetUp() and before the tick, and entries must match the
// tick's log exactly, in order and number.
struct FaultCase {
    const char* name;
    std::function<void(NetworkFaultTest&)> arrange;
    std::vector<std::string> entries; // of the tick that meets the fault
    bool addressFound;                // what that tick returns
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.name;
}

std::string LogonForm()
{
    return sim::ServiceSite::LogonFormPage("Внутренняя ошибка сервера.");
}

// The table copies the strings above while it is initialised, so they must stay defined before it
// in this file. An empty entries list is an expectation too: a check that yields no page, as with
// a refused connection, logs nothing, while a page that came broken or wrong logs kCheckFailed.
// When the check succeeds but the logon fails, the tick still returns true, since the address was
// found.
const FaultCase kCases[] = {
    // The address check meets the fault: no address, so no synchronisation.
    {"CheckRefused", [](NetworkFaultTest& t) { t.dlg->m_strCheckHost = t.refusing.HostPort(); }, {}, false},
    {"CheckHostNotResolved", [](NetworkFaultTest& t) { t.dlg->m_strCheckHost = "checkip.nowhere.invalid"; }, {}, false},
    {"CheckSilent", [](NetworkFaultTest& t) { t.dlg->m_strCheckHost = t.silent.HostPort(); }, {}, false},
    {"CheckDroppedMidPage", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/index.php"); },
     {kCheckFailed}, false},
    {"CheckPageOf20MiB", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::HugePage, "/index.php"); }, {}, false},
    {"CheckError500WithLogonForm",
     [](NetworkFaultTest& t) {
         // The form is one the program could take for a genuine answer of the service, here sent
         // with status 500 in place of the address page.
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/index.php");
     },
     {kCheckFailed}, false},
    {"CheckRedirectLoop", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/index.php"); }, {},
     false},
    {"CheckGarbage", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::Garbage, "/index.php"); }, {kCheckFailed},
     false},
    {"CheckZeroBytes",
     [](NetworkFaultTest& t) {
         // Built from a count and a character, so the body really holds 4096 NUL bytes; a string
         // literal would end at the first one.
         t.server.SetFaultPage(200, std::string(4096, '\0'));
         t.server.SetFault(sim::Fault::CannedPage, "/index.php");
     },
     {kCheckFailed}, false},
    {"CheckAnswerNotHttp",
     [](NetworkFaultTest& t) {
         // The length is given because the data begins with a NUL, where conversion from a plain
         // literal would stop and give an empty string. The 20 bytes are the 19 written out plus
         // the literal's own terminating NUL.
         t.raw = std::make_unique<sim::RawServer>(std::string("\0\x01\x02 not http \xFF\xFE\r\n\r\n", 20));
         t.dlg->m_strCheckHost = t.raw->HostPort();
     },
     {}, false},
    {"CheckHeadCutShort",
     [](NetworkFaultTest& t) {
         // The answer breaks off inside a header value, before the blank line that ends a head, so
         // no body ever begins and the check logs nothing.
         t.raw = std::make_unique<sim::RawServer>("HTTP/1.1 200 OK\r\nContent-Type: text/ht");
         t.dlg->m_strCheckHost = t.raw->HostPort();
     },
     {}, false},

    // The address is found; the hosting service meets the fault.
    {"ServiceRefused", [](NetworkFaultTest& t) { t.dlg->m_strServiceHost = t.refusing.HostPort(); },
     {kYourIp, kLogonFailed}, true},
    {"ServiceHostNotResolved", [](NetworkFaultTest& t) { t.dlg->m_strServiceHost = "dns.nowhere.invalid"; },
     {kYourIp, kLogonFailed}, true},
    {"ServiceSilent", [](NetworkFaultTest& t) { t.dlg->m_strServiceHost = t.silent.HostPort(); },
     {kYourIp, kLogonFailed}, true},
    {"LogonDroppedMidPage", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/logon.php"); },
     {kYourIp, kLogonFailed}, true},
    {"LogonError500WithLogonForm",
     [](NetworkFaultTest& t) {
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/logon.php");
     },
     {kYourIp, kLogonFailed}, true},
    {"LogonRedirectLoop", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/logon.php"); },
     {kYourIp, kLogonFailed}, true},
    {"ZonePageDroppedMidPage", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::DropMidPage, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB}, true},
    // No page at all: the read fails without an entry of its own.
    {"ZonePageOf20MiB", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::HugePage, "/edit.php"); },
     {kYourIp, kLogonOk}, true},
    {"ZonePageError500WithLogonForm",
     [](NetworkFaultTest& t) {
         // The logon is already through at this point, so each zone fails by itself: the error for
         // a.example does not keep the tick from trying b.example.
         t.server.SetFaultPage(500, LogonForm());
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php");
     },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB}, true},
    {"ZonePageRedirectLoop", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::RedirectLoop, "/edit.php"); },
     {kYourIp, kLogonOk}, true},
    {"ZonePageGarbage", [](NetworkFaultTest& t) { t.server.SetFault(sim::Fault::Garbage, "/edit.php"); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB}, true},
    {"ZonePageZeroBytes",
     [](NetworkFaultTest& t) {
         t.server.SetFaultPage(200, std::string(6000, '\0'));
         t.server.SetFault(sim::Fault::CannedPage, "/edit.php");
     },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB}, true},
    // The session cookie runs out between the logon and the zone pages,
    // which then show the logon form.
    {"SessionExpiresAfterLogon",
     [](NetworkFaultTest& t) { t.OnEntry("авторизация прошла успешно", [&t] { t.service.ExpireSessions(); }); },
     {kYourIp, kLogonOk, kReadFailedA, kReadFailedB}, true},
    // ... or between a zone's read and its update: the update lands on the
    // logon form, and the read-back says so.
    {"SessionExpiresBeforeUpdate",
     [](NetworkFaultTest& t) { t.OnEntry("Получен IP a.example", [&t] { t.service.ExpireSessions(); }); },
     {kYourIp, kLogonOk, "Получен IP a.example 192.0.2.1 ", "Обновление a.example запущено... ", kReadFailedA,
      "a.example Ошибка изменения IP a.example ", kReadFailedB},
     true},
};

class NetworkFaultCase : public NetworkFaultTest, public ::testing::WithParamInterface<FaultCase> {};

// Runs two ticks on one dialog: the first meets the fault and must leave records and last address
// untouched, the second must repair both zones without a restart or a new set-up.
TEST_P(NetworkFaultCase, TheTickSurvivesAndTheNextOneWorks)
{
    const FaultCase& c = GetParam();
    c.arrange(*this);

    std::chrono::steady_clock::duration elapsed{};
    EXPECT_EQ(TimedTick(elapsed), c.addressFound);
    EXPECT_LT(elapsed, kTickLimit);
    EXPECT_THAT(Entries(), ElementsAreArray(c.entries));
    // The file must match the log in memory byte for byte, even after a tick that went wrong.
    EXPECT_EQ(LogFile(), dlg->LogText().bytes());
    // Nothing was changed, and nothing counts as done.
    EXPECT_EQ(service.UpdatesApplied(), 0);
    EXPECT_EQ(service.Record("a.example"), kStale);
    EXPECT_EQ(service.Record("b.example"), kStale);
    // Holds even in the cases where the address was found: it is remembered only after the zones
    // were brought in line, so the next tick still has work to do.
    EXPECT_EQ(dlg->m_strLastIp, Text("qwe"));
    // The timer is armed for the next tick whatever happened.
    EXPECT_TRUE(dlg->m_timer1.isActive());
    // The interval is in milliseconds: the 5 minutes from SetUp() make 300000.
    EXPECT_EQ(dlg->m_timer1.interval(), 5 * 60000);

    ClearFaults();
    // Drops the first tick's entries, so that the checks below see the second tick alone.
    ClearLogAndRequests();
    EXPECT_TRUE(TimedTick(elapsed));
    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ(service.Record("b.example"), kAddress);
    EXPECT_EQ(dlg->m_strLastIp, Text(kAddress));
    // Fatal on purpose, since back() on an empty list is undefined.
    ASSERT_FALSE(Entries().empty());
    // The zones are handled in list order, so a complete tick ends with the entry for b.example.
    EXPECT_EQ(Entries().back(), "IP b.example изменен ");
}

// The case name becomes the last part of the test's name, so it has to be unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Faults, NetworkFaultCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkFaultTest, AZoneListThatDoesNotComeWholeLeavesTheListAlone)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"silent", [this] { dlg->m_strServiceHost = silent.HostPort(); }},
        {"refused", [this] { dlg->m_strServiceHost = refusing.HostPort(); }},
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
    // The order in each round matters: faults go first so that the logon can succeed, the log is
    // cleared after the logon so that its entry is not counted, and the fault comes last so that
    // it hits the list download alone.
    for (const auto& c : cases) {
        ClearFaults();
        ASSERT_TRUE(dlg->Logon("user", "secret"));
        dlg->m_lstZones->clear();
        dlg->m_lstZones->addItem("kept.example");
        ClearLogAndRequests();
        c.arrange();

        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(dlg->FetchZoneList()) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, kTickLimit) << c.name;
        EXPECT_THAT(Entries(), ElementsAre("Ошибка получения списка зон   ")) << c.name;
        // Fatal, because item(0) of an empty list is null and the next line dereferences it.
        ASSERT_EQ(dlg->m_lstZones->count(), 1) << c.name;
        EXPECT_EQ(dlg->m_lstZones->item(0)->text(), "kept.example") << c.name;
    }
    ClearFaults();
    // The last case expired the sessions, so a new logon is needed before the list can be fetched;
    // it then replaces the kept entry with the two zones from SetUp().
    ASSERT_TRUE(dlg->Logon("user", "secret"));
    EXPECT_TRUE(dlg->FetchZoneList());
    EXPECT_EQ(dlg->m_lstZones->count(), 2);
}

TEST_F(NetworkFaultTest, ASilentServerHoldsATickOnlyForItsStallTimeout)
{
    dlg->m_httpLimits.stallTimeoutSeconds = 2;
    // Opened after the limit is changed, so that the session used by the tick starts out with the
    // 2 seconds.
    ASSERT_TRUE(dlg->OpenInternetSession());
    dlg->m_strCheckHost = silent.HostPort();
    std::chrono::steady_clock::duration elapsed{};
    EXPECT_FALSE(TimedTick(elapsed));
    // The lower bound shows that the tick really waited for the silent server instead of failing
    // at once, with half a second of slack under the 2 seconds; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    // One connection means the tick did not try again after the time-out.
    EXPECT_EQ(silent.ConnectionsAccepted(), 1);
}

TEST_F(NetworkFaultTest, ARawServerSeesOnlyAPlainGet)
{
    // The request the program sends, byte for byte, to a server of no kind.
    raw = std::make_unique<sim::RawServer>("garbage");
    dlg->m_strCheckHost = raw->HostPort();
    dlg->GetExternalIp();
    ASSERT_EQ(raw->Heads().size(), 1u);
    // The whole head is compared, so any extra header fails the test, such as the Accept line
    // libcurl sends by default.
    EXPECT_EQ(raw->Heads()[0], "GET /index.php HTTP/1.1\r\nHost: " + raw->HostPort()
                                   + "\r\nUser-Agent: WinInet Test\r\n\r\n");
}

} // namespace
