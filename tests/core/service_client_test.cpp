/*
 * Drives the updater's logon, zone read, zone update and zone list against a simulated service,
 * and compares results, received request lines and log entries. A logon opens a session that later
 * requests carry as a cookie, so tests that need a zone page log on first. Many then clear the log
 * and the requests, so that the exact lists they expect hold only what the call under test
 * produced. Faults meant for a later step are set after that logon, or limited to one path, so
 * that the logon itself still succeeds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "core/service_pages.h"
#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;

namespace {

using ServiceTest = UpdaterTest;

TEST_F(ServiceTest, LogonSendsTheAccountAndLaterRequestsCarryItsCookie)
{
    service.SetZone("a.example", kStale);
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ASSERT_EQ(updater->ReadZoneIp("a.example"), Text(kStale));

    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest, Read("a.example")));
    EXPECT_THAT(Entries(), ElementsAre("user , авторизация прошла успешно  ", "Получен IP a.example 192.0.2.1 "));
    const auto requests = server.Requests();
    // Nothing has set a cookie before the first request, so a value here would mean state left
    // over from elsewhere.
    EXPECT_EQ(requests[0].cookie, std::string());
    EXPECT_THAT(requests[1].cookie, HasSubstr(std::string(sim::ServiceSite::kSessionCookie) + "="));
}

// One way for a logon to fail. The defaults stand for a service that answers normally, so a row
// names only what differs from that.
struct RefusalCase {
    const char* name;
    const char* password;
    bool refuse = false;
    sim::Fault fault = sim::Fault::None;
};

// Four different causes must give the same single entry, which names the account but not the
// cause.
TEST_F(ServiceTest, AFailedLogonIsLoggedAndThePasswordAppearsNowhere)
{
    const RefusalCase cases[] = {
        {"wrong password", "s3cr&t pass"},
        {"account refused", "secret", true},
        {"empty page", "secret", false, sim::Fault::ServerError},
        {"connection dropped", "secret", false, sim::Fault::DropMidPage},
    };
    for (const auto& c : cases) {
        ClearLogAndRequests();
        // Both switches are set in every round, which also undoes the round before: the refusal of
        // the second case must not be what fails the third.
        service.SetRefuseLogon(c.refuse);
        server.SetFault(c.fault, "/logon.php");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = updater->Logon("user", c.password);
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

        EXPECT_FALSE(ok) << c.name;
        EXPECT_THAT(Entries(), ElementsAre("user , ошибка авторизации  ")) << c.name;
        // The password is searched for as typed and as sent. For the first case these differ:
        // "s3cr&t pass" travels as "s3cr%26t%20pass", so a logged request address would escape a
        // search for the plain form.
        for (const std::string& secret : {std::string(c.password), PercentEncode(c.password).bytes()}) {
            EXPECT_THAT(updater->Log().GetText().bytes(), Not(HasSubstr(secret))) << c.name;
            EXPECT_THAT(out, Not(HasSubstr(secret))) << c.name;
        }
    }
    const std::string saved = ReadWorkFile("log.inf");
    // Finding the account first shows that the file was written, so the missing password below is
    // not just the result of an empty file.
    EXPECT_THAT(saved, HasSubstr("user"));
    // "s3cr" is the part before the ampersand, which is the same in the plain and the encoded
    // form.
    EXPECT_THAT(saved, Not(HasSubstr("s3cr")));
}

TEST_F(ServiceTest, ALogonThatStallsFailsAfterTheTimeout)
{
    server.SetFault(sim::Fault::Stall, "/logon.php");
    EXPECT_FALSE(updater->Logon("user", "secret"));
    // A stall is logged as a connection error with host and port, unlike the dropped connection
    // above, which gives the authorization error. It is the only entry: no second one follows for
    // the failed logon.
    EXPECT_THAT(Entries(), ElementsAre("Оштибка соединения с " + server.HostPort() + "  "));
}

struct EncodedCase {
    const char* name;
    Text zone;
    std::string sent;
};

// The same encoded name must appear in the read and in the update. Cyrillic is encoded from its
// Windows-1251 bytes, one escape a letter: "зона" becomes %E7%EE%ED%E0, where UTF-8 would give
// eight escapes.
TEST_F(ServiceTest, VariableValuesArePercentEncodedInTheRequests)
{
    const EncodedCase cases[] = {
        {"blank", "my zone.ru", "my%20zone.ru"},
        {"ampersand", "a&b.ru", "a%26b.ru"},
        {"equals", "a=b.ru", "a%3Db.ru"},
        {"hash", "a#b.ru", "a%23b.ru"},
        {"cyrillic", Ansi("зона.рф"), "%E7%EE%ED%E0.%F0%F4"},
        {"plain dotted name", "host-1.example.ru", "host-1.example.ru"},
    };
    // The service takes the account in Windows-1251, as the program sends it.
    service.SetAccount(Ansi("Иван Петров").bytes(), "a/b?c");
    ASSERT_TRUE(updater->Logon(Ansi("Иван Петров"), "a/b?c"));
    EXPECT_THAT(RequestLines(), ElementsAre(Logon("user=%C8%E2%E0%ED%20%CF%E5%F2%F0%EE%E2&pwd=a%2Fb%3Fc")));

    for (const auto& c : cases) {
        server.ClearRequests();
        updater->ReadZoneIp(c.zone);
        updater->UpdateZoneIp(c.zone, kAddress);
        const auto lines = RequestLines();
        // The read sends one request and the update at least one more, perhaps followed by a read
        // back. The assertion also stops the test before the two lines are indexed.
        ASSERT_GE(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], Read(c.sent)) << c.name;
        EXPECT_EQ(lines[1], Update(c.sent, kAddress)) << c.name;
    }
}

TEST_F(ServiceTest, ReadTakesTheRecordAtItsPlaceOnTheEditPage)
{
    // A 13-character and a 7-character address show that the end of the record is found on the
    // page and not taken from a fixed length.
    service.SetZone("a.example", "203.0.113.250");
    service.SetZone("short.example", "1.2.3.4");
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ClearLogAndRequests();

    EXPECT_EQ(updater->ReadZoneIp("a.example"), Text("203.0.113.250"));
    EXPECT_EQ(updater->ReadZoneIp("short.example"), Text("1.2.3.4"));

    EXPECT_THAT(RequestLines(), ElementsAre(Read("a.example"), Read("short.example")));
    EXPECT_THAT(Entries(), ElementsAre("Получен IP a.example 203.0.113.250 ", "Получен IP short.example 1.2.3.4 "));
}

// One way for a zone read to fail. The function receives both the server, for faults in transport,
// and the service, for faults in zones and sessions.
struct ReadFailureCase {
    const char* name;
    const char* zone;
    std::function<void(sim::SimServer&, sim::ServiceSite&)> arrange;
};

TEST_F(ServiceTest, AZoneThatCannotBeReadIsLoggedAlsoWhenNoPageCame)
{
    using sim::Fault;
    const ReadFailureCase cases[] = {
        {"no A record", "a.example",
         [](sim::SimServer&, sim::ServiceSite& s) { s.SetZoneFault("a.example", sim::ZoneFault::Unreadable); }},
        {"unknown zone", "missing.example", [](sim::SimServer&, sim::ServiceSite&) {}},
        {"session logged off", "a.example", [](sim::SimServer&, sim::ServiceSite& s) { s.ExpireSessions(); }},
        {"session timed out", "a.example",
         [](sim::SimServer&, sim::ServiceSite& s) {
             s.SetSessionLifetime(std::chrono::milliseconds(1));
             // The wait makes the session older than its new limit of 1 ms before the read is
             // sent.
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }},
        {"connection dropped", "a.example",
         [](sim::SimServer& site, sim::ServiceSite&) { site.SetFault(Fault::DropMidPage, "/edit.php"); }},
        {"HTTP error with an empty page", "a.example",
         [](sim::SimServer& site, sim::ServiceSite&) { site.SetFault(Fault::ServerError, "/edit.php"); }},
        {"empty page", "a.example",
         [](sim::SimServer& site, sim::ServiceSite&) {
             // Status 200 with no body: the read has to fail because of the empty page, as the
             // status gives no sign of an error.
             site.SetFaultPage(200, "");
             site.SetFault(Fault::CannedPage, "/edit.php");
         }},
    };
    for (const auto& c : cases) {
        service.SetZone("a.example", kStale);
        service.SetZoneFault("a.example", sim::ZoneFault::None);
        service.SetSessionLifetime(std::chrono::milliseconds(0));
        server.SetFault(Fault::None);
        ASSERT_TRUE(updater->Logon("user", "secret"));
        ClearLogAndRequests();
        // Arranged only after the logon, since expiring sessions needs one to exist and the other
        // faults should hit the read alone.
        c.arrange(server, service);

        EXPECT_EQ(updater->ReadZoneIp(c.zone), std::nullopt) << c.name;
        // Exactly one request: a failed read is neither repeated nor followed by a new logon.
        EXPECT_THAT(RequestLines(), ElementsAre(Read(c.zone))) << c.name;
        EXPECT_THAT(Entries(), ElementsAre(std::string(c.zone) + " Ошибка получения IP  ")) << c.name;
    }
}

TEST_F(ServiceTest, UpdateSendsTheFormAndConfirmsByReadingBack)
{
    service.SetZone("a.example", kStale);
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ClearLogAndRequests();

    // Success takes two requests: the update, then a read of the same zone. The middle entry comes
    // from that read, and only after it does the log report the change.
    EXPECT_TRUE(updater->UpdateZoneIp("a.example", kAddress));
    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_THAT(RequestLines(), ElementsAre(Update("a.example", kAddress), Read("a.example")));
    EXPECT_THAT(
        Entries(),
        ElementsAre("Обновление a.example запущено... ", "Получен IP a.example 203.0.113.7 ", "IP a.example изменен "));
}

TEST_F(ServiceTest, AReadBackShowingAnotherAddressNamesTheZoneTwice)
{
    const std::pair<sim::ZoneFault, const char*> cases[] = {
        {sim::ZoneFault::WrongReadBack, sim::ServiceSite::kWrongAddress},
        {sim::ZoneFault::IgnoreUpdate, kStale},
    };
    for (const auto& [fault, shown] : cases) {
        service.SetZone("a.example", kStale);
        service.SetZoneFault("a.example", fault);
        ASSERT_TRUE(updater->Logon("user", "secret"));
        ClearLogAndRequests();

        EXPECT_FALSE(updater->UpdateZoneIp("a.example", kAddress)) << shown;
        EXPECT_THAT(Entries(),
                    ElementsAre("Обновление a.example запущено... ", "Получен IP a.example " + std::string(shown) + " ",
                                "a.example Ошибка изменения IP a.example "));
    }
}

TEST_F(ServiceTest, AnUpdateThatGetsNoPageSaysSoWithoutAReadBack)
{
    service.SetZone("a.example", kStale);
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ClearLogAndRequests();
    server.SetFault(sim::Fault::ServerError, "/edit.php");

    EXPECT_FALSE(updater->UpdateZoneIp("a.example", kAddress));
    // With no page in reply the read back is skipped, so there is one request and no entry about a
    // received address. The closing error entry is the same as after a wrong read back.
    EXPECT_THAT(RequestLines(), ElementsAre(Update("a.example", kAddress)));
    EXPECT_THAT(Entries(),
                ElementsAre("Обновление a.example запущено... ", "a.example Ошибка изменения IP a.example "));
}

std::string ZoneName(int i)
{
    char name[16];
    // Two digits with a leading zero, as in "z06.example", keep the order by name equal to the
    // order by number. That takes 12 bytes with the terminator, and the buffer of 16 has room for
    // numbers of up to six digits.
    std::snprintf(name, sizeof name, "z%02d.example", i);
    return name;
}

TEST_F(ServiceTest, TheZoneListTakesTheFirstTwentyRows)
{
    // The service lists them newest first: z25 down to z01.
    for (int i = 25; i >= 1; --i)
        service.SetZone(ZoneName(i), kStale);
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ClearLogAndRequests();

    const auto names = updater->FetchZoneList();
    std::vector<Text> expected;
    // Twenty rows counted down from z25 end at z06, as 25 - 20 + 1 = 6, so z05 to z01 are left
    // out.
    for (int i = 6; i <= 25; ++i)
        expected.push_back(ZoneName(i));
    ASSERT_TRUE(names);
    EXPECT_THAT(*names, UnorderedElementsAreArray(expected));
    // The zone list hears of them once.
    ASSERT_EQ(events.zoneLists.size(), 1u);
    // The event must carry the same names in the same order as the returned list, although the
    // check above leaves the order open.
    EXPECT_EQ(events.zoneLists[0], *names);
    ASSERT_EQ(events.appends.size(), 1u);
    EXPECT_THAT(RequestLines(), ElementsAre("GET /zonelist.php HTTP/1.1"));
    EXPECT_THAT(Entries(), ElementsAre("Список зон получен успешно   "));
}

// There is no logon before the fetch, so the request has no session. The failure must come back as
// no list rather than an empty one, and without an event, since a listener would take an empty
// list as news.
TEST_F(ServiceTest, AZoneListPageShowingTheLogonFormLeavesTheListAlone)
{
    service.SetZone("a.example", kStale);

    EXPECT_EQ(updater->FetchZoneList(), std::nullopt);
    EXPECT_TRUE(events.zoneLists.empty());
    EXPECT_THAT(Entries(), ElementsAre("Ошибка получения списка зон   "));
}

TEST_F(ServiceTest, WithoutAServiceHostNothingIsSent)
{
    ChangeSettings([](Settings& settings) { settings.serviceHost = ""; });
    EXPECT_FALSE(updater->Logon("user", "secret"));
    EXPECT_EQ(updater->ReadZoneIp("a.example"), std::nullopt);
    EXPECT_THAT(RequestLines(), IsEmpty());
    // The two calls log different things: the logon names the faulty setting, the read only the
    // zone that could not be read.
    EXPECT_THAT(Entries(), ElementsAre("Ошибка в настройке service_host  ", "a.example Ошибка получения IP  "));
}

} // namespace
