// Checks the network and the router start: the cause said first, then the
// check a tick makes; the check page decides, and the tick's timer and its
// waits stay as they were.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;

namespace {

constexpr const char* kAnnounced = "203.0.113.10";

class EventCheckTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        service.SetZone("a.example", kAddress);
        service.SetZone("b.example", kAddress);
        SetZones({"a.example", "b.example"});
        ChangeSettings([](Settings& settings) { settings.checkMinutes = 5; });
        // In line with the check page's address, the periodic timer armed.
        ASSERT_TRUE(updater->PeriodicTick().addressFound);
        updater->m_strLastIp = kAddress;
        events.armed = true;
        events.intervalMs = 123456;
        ClearLogAndRequests();
    }

    static CheckCause Router(const char* address) { return {CheckCause::Kind::RouterSignal, address}; }
    static CheckCause RouterChange(const char* router) { return {CheckCause::Kind::RouterChange, router}; }
    static CheckCause Network() { return {CheckCause::Kind::NetworkChange, ""}; }

    bool AnyRequestHolds(const std::string& text) const
    {
        const auto lines = RequestLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_F(EventCheckTest, TheCheckPageDecidesWhateverTheEventSaid)
{
    struct Case {
        const char* name;
        CheckCause cause;
        const char* pageSays;
        std::vector<std::string> entries;
        bool synchronised;
    };
    const Case cases[] = {
        {"the router's new address, the page agreeing",
         Router(kAnnounced),
         kAnnounced,
         {"Сигнал роутера: внешний адрес 203.0.113.10  ", "Ваш IP: 203.0.113.10  ",
          "user , авторизация прошла успешно  ", "Получен IP a.example 203.0.113.7 ",
          "Обновление a.example запущено... ", "Получен IP a.example 203.0.113.10 ", "IP a.example изменен ",
          "Получен IP b.example 203.0.113.7 ", "Обновление b.example запущено... ",
          "Получен IP b.example 203.0.113.10 ", "IP b.example изменен "},
         true},
        {"the router's new address, the page saying the old one",
         Router(kAnnounced),
         kAddress,
         {"Сигнал роутера: внешний адрес 203.0.113.10  ", "Ваш IP: 203.0.113.7  "},
         false},
        {"the network changed, the address with it",
         Network(),
         "203.0.113.8",
         {"Смена сети   ", "Ваш IP: 203.0.113.8  ", "user , авторизация прошла успешно  ",
          "Получен IP a.example 203.0.113.7 ", "Обновление a.example запущено... ", "Получен IP a.example 203.0.113.8 ",
          "IP a.example изменен ", "Получен IP b.example 203.0.113.7 ", "Обновление b.example запущено... ",
          "Получен IP b.example 203.0.113.8 ", "IP b.example изменен "},
         true},
        {"the network changed, the address did not",
         Network(),
         kAddress,
         {"Смена сети   ", "Ваш IP: 203.0.113.7  "},
         false},
        // PCP names no address: the entry names the router that spoke.
        {"the router announced a change without an address",
         RouterChange("192.168.1.1"),
         kAddress,
         {"Сигнал роутера 192.168.1.1  ", "Ваш IP: 203.0.113.7  "},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetAllRecords(kAddress);
        updater->m_strLastIp = kAddress;
        check.SetAddress(c.pageSays);
        ClearLogAndRequests();

        const TickOutcome outcome = updater->EventCheck(c.cause);
        EXPECT_TRUE(outcome.addressFound);
        EXPECT_EQ(outcome.sync.has_value(), c.synchronised);
        EXPECT_EQ(Entries(), c.entries);
        ASSERT_FALSE(events.appends.empty());
        EXPECT_EQ(events.appends[0].entry.level, 0);
        EXPECT_EQ(service.Record("a.example"), c.pageSays);
        EXPECT_EQ(service.Record("b.example"), c.pageSays);
        // The router's word is never sent anywhere: only the page's address is.
        if (std::string(c.pageSays) != kAnnounced) {
            EXPECT_FALSE(AnyRequestHolds(kAnnounced));
        }
        // The periodic timer runs on as it was.
        EXPECT_TRUE(events.armed);
        EXPECT_EQ(events.intervalMs, 123456);
    }
}

TEST_F(EventCheckTest, SettingsThatDoNotWatchMakeItNothing)
{
    const std::function<void(Settings&)> changes[] = {
        [](Settings& settings) { settings.watch = false; },
        [](Settings& settings) { settings.checkMinutes = 0; },
    };
    check.SetAddress(kAnnounced);
    for (const auto& change : changes) {
        ChangeSettings(change);
        const TickOutcome outcome = updater->EventCheck(Router(kAnnounced));
        EXPECT_FALSE(outcome.addressFound);
        EXPECT_TRUE(updater->Log().GetText().empty());
        EXPECT_TRUE(RequestLines().empty());
        ChangeSettings([](Settings& settings) {
            settings.watch = true;
            settings.checkMinutes = 5;
        });
    }
}

TEST_F(EventCheckTest, AWaitAfterFailedSynchronisationsIsNeitherShortenedNorSaid)
{
    // The account refuses: after two attempts the next waits a tick.
    service.SetRefuseLogon(true);
    check.SetAddress(kAnnounced);
    const auto ticks = [this](int count) {
        std::string out;
        for (int i = 0; i < count; ++i) {
            server.ClearRequests();
            updater->PeriodicTick();
            out += AnyRequestHolds("/logon.php") ? 'S' : '.';
        }
        return out;
    };
    ASSERT_EQ(ticks(2), "SS");

    // Events during the wait check the address but neither log on nor say
    // the wait again, and the ticks keep their count.
    for (int i = 0; i < 3; ++i) {
        ClearLogAndRequests();
        EXPECT_FALSE(updater->EventCheck(Network()).sync);
        EXPECT_THAT(Entries(), ElementsAre("Смена сети   ", "Ваш IP: 203.0.113.10  "));
        EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
    }
    EXPECT_EQ(ticks(5), ".S...");

    // A new address ends the wait for an event as for a tick.
    check.SetAddress("203.0.113.11");
    server.ClearRequests();
    EXPECT_TRUE(updater->EventCheck(Router("203.0.113.11")).sync);
    EXPECT_TRUE(AnyRequestHolds("/logon.php"));
}

TEST_F(EventCheckTest, WhileAFailureIsPendingEventsOnlyAskTheCheckPage)
{
    // A wrong password and the router announcing every 10 s: only the ticks
    // the back-off names log on, the events between them never do.
    struct Case {
        const char* name;
        int checkMinutes;
        int failedTicks; // ticks that logged on and failed before the events
    };
    const Case cases[] = {
        {"after one failure", 5, 1},
        {"check_t 31, where no tick waits", 31, 3},
        {"check_t 60", 60, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChangeSettings([&c](Settings& settings) { settings.checkMinutes = c.checkMinutes; });
        service.SetRefuseLogon(true);
        check.SetAddress(kAnnounced);
        for (int i = 0; i < c.failedTicks; ++i) {
            server.ClearRequests();
            EXPECT_TRUE(updater->PeriodicTick().sync);
            EXPECT_TRUE(AnyRequestHolds("/logon.php"));
        }
        ASSERT_GT(c.failedTicks, 0);

        for (int i = 0; i < 6; ++i) {
            ClearLogAndRequests();
            const TickOutcome outcome = updater->EventCheck(i % 2 == 0 ? Router(kAnnounced) : Network());
            EXPECT_TRUE(outcome.addressFound);
            EXPECT_FALSE(outcome.sync);
            EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
            EXPECT_EQ(Entries().back(), "Ваш IP: 203.0.113.10  ");
        }
        // The tick the back-off names tries again.
        server.ClearRequests();
        EXPECT_TRUE(updater->PeriodicTick().sync);
        EXPECT_TRUE(AnyRequestHolds("/logon.php"));

        // The page showing another address than the one that failed
        // synchronises at once, and a success ends the back-off.
        service.SetRefuseLogon(false);
        check.SetAddress("203.0.113.11");
        server.ClearRequests();
        EXPECT_TRUE(updater->EventCheck(Network()).sync);
        EXPECT_TRUE(AnyRequestHolds("/logon.php"));
        server.ClearRequests();
        EXPECT_FALSE(updater->EventCheck(Network()).sync);
        EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
    }
}

TEST_F(EventCheckTest, ASocketThatCouldNotBeOpenedIsSaidAsARecord)
{
    updater->SayWatchProblem({WatchProblem::Source::Network, EAFNOSUPPORT});
    updater->SayWatchProblem({WatchProblem::Source::RouterPort, EADDRINUSE});
    EXPECT_THAT(Entries(),
                ElementsAre("Смена сети не отслеживается   ", "Сигналы роутера не принимаются: порт 5350  "));
    for (const LogAppend& append : events.appends)
        EXPECT_EQ(append.entry.level, 0);
}

} // namespace
