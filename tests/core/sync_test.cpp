/*
 * Runs the updater against a simulated server and follows a synchronisation from the address check
 * through the logon to the walk over the zones. The tests call SyncZones directly or PeriodicTick
 * in place of the timer, then compare the requests the server saw, the log entries, the statuses
 * and the timer's state. Two members steer the outcome: m_strCurrentIp is the address to send, and
 * m_strLastIp the one the zones were last brought in line with. A failure leaves m_strLastIp alone
 * and spreads out the ticks that try again. Zones, faults and settings have to be in place before
 * the call under test, and requests left from an earlier step are cleared first.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using Result = SyncOutcome::Result;

// Scenarios shared by the tests. Checks find kAddress unless a test changes the check site's page
// or address, so a zone at kStale needs an update and one at kAddress does not.
class SyncTest : public UpdaterTest {
protected:
    // c stale, a without an A record, b already current, d stale.
    void FourZones()
    {
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kAddress);
        service.SetZone("c.example", kStale);
        service.SetZone("d.example", kStale);
        service.SetZoneFault("a.example", sim::ZoneFault::Unreadable);
        // The order here is not alphabetical, so the requests can show that the walk follows the
        // table.
        SetZones({"c.example", "a.example", "b.example", "d.example"});
    }

    // One zone, checks every five minutes, no address in line yet.
    void OneStaleZoneEveryFiveMinutes()
    {
        service.SetZone("c.example", kStale);
        SetZones({"c.example"});
        ChangeSettings([](Settings& settings) { settings.checkMinutes = 5; });
        // This text equals no address, so the next tick that finds one has something to
        // synchronise.
        updater->m_strLastIp = "qwe";
    }

    // A config.ini as a save leaves it, naming the simulated sites.
    void WriteConfig(const std::string& extra)
    {
        // extra goes between the fixed tags and has to bring its own line end. The check and the
        // service share one simulated server, so RequestLines shows the requests to both together.
        WriteWorkFile("config.ini",
                      "<user>user</user>\r\n<pwd>secret</pwd>\r\n<log_size>64</log_size>\r\n" + extra + "<check_host>"
                          + server.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort()
                          + "</service_host>");
    }

    // Ticks that all find the same address: "S" for a tick that logged on,
    // "." for one that did not.
    std::string Ticks(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i) {
            // Cleared per tick, so the count below covers this tick alone, and the last tick's
            // requests are still there when the loop ends; a test may look at them after the call.
            server.ClearRequests();
            EXPECT_TRUE(updater->PeriodicTick().addressFound);
            const auto lines = RequestLines();
            // A logon that was refused counts as S too: what matters is that it was tried.
            out += std::count(lines.begin(), lines.end(), kLogonRequest) ? 'S' : '.';
        }
        return out;
    }
};

TEST_F(SyncTest, LogsOnOnceAndWalksTheZonesInTableOrder)
{
    FourZones();
    updater->m_strCurrentIp = kAddress;

    const SyncOutcome outcome = updater->SyncZones();
    EXPECT_EQ(outcome.result, Result::Incomplete);
    EXPECT_TRUE(outcome.LoggedOn());
    EXPECT_EQ(outcome.zonesFailed, 1);
    // A stale zone takes three requests, read, update and read back; a current or unreadable one
    // takes one. That makes 1 + 3 + 1 + 1 + 3 = 9 with the logon, and the failure of a.example
    // does not stop the zones after it.
    EXPECT_THAT(RequestLines(),
                ElementsAre(kLogonRequest, Read("c.example"), Update("c.example", kAddress), Read("c.example"),
                            Read("a.example"), Read("b.example"), Read("d.example"), Update("d.example", kAddress),
                            Read("d.example")));
    EXPECT_THAT(Entries(),
                ElementsAre("user , авторизация прошла успешно  ", "Получен IP c.example 192.0.2.1 ",
                            "Обновление c.example запущено... ", "Получен IP c.example 203.0.113.7 ",
                            "IP c.example изменен ", "a.example Ошибка получения IP  ",
                            "Получен IP b.example 203.0.113.7 ", "Получен IP d.example 192.0.2.1 ",
                            "Обновление d.example запущено... ", "Получен IP d.example 203.0.113.7 ",
                            "IP d.example изменен "));
    EXPECT_EQ(service.Record("c.example"), kAddress);
    EXPECT_EQ(service.Record("d.example"), kAddress);
    EXPECT_EQ(service.UpdatesApplied(), 2);
    ASSERT_FALSE(events.statuses.empty());
    EXPECT_EQ(events.statuses.back().zonesFailed, 1);
    EXPECT_FALSE(events.statuses.back().synced);
}

TEST_F(SyncTest, AFailedLogonTouchesNoZone)
{
    FourZones();
    updater->m_strCurrentIp = kAddress;
    service.SetRefuseLogon(true);

    const SyncOutcome outcome = updater->SyncZones();
    EXPECT_EQ(outcome.result, Result::LogonFailed);
    EXPECT_FALSE(outcome.LoggedOn());
    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest));
    EXPECT_THAT(Entries(), ElementsAre("user , ошибка авторизации  "));
}

TEST_F(SyncTest, WithNoZonesItStillLogsOn)
{
    updater->m_strCurrentIp = kAddress;
    const SyncOutcome outcome = updater->SyncZones();
    EXPECT_EQ(outcome.result, Result::Complete);
    EXPECT_EQ(outcome.zonesFailed, 0);
    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest));
    EXPECT_THAT(Entries(), ElementsAre("user , авторизация прошла успешно  "));
    ASSERT_FALSE(events.statuses.empty());
    EXPECT_TRUE(events.statuses.back().synced);
}

TEST_F(SyncTest, WithoutAnAddressItChecksFirstAndNeverSendsAnEmptyOne)
{
    service.SetZone("c.example", kStale);
    SetZones({"c.example"});

    // No address known yet: the check finds one and the walk goes on with it.
    EXPECT_EQ(updater->SyncZones().result, Result::Complete);
    EXPECT_THAT(
        RequestLines(),
        ElementsAre(kCheckRequest, kLogonRequest, Read("c.example"), Update("c.example", kAddress), Read("c.example")));

    // The last check found no address and this one finds none either.
    for (const Text& before : {Text(), Text("no address here")}) {
        ClearLogAndRequests();
        // Text that is not an address must be treated like an empty one, and not reach a zone.
        updater->m_strCurrentIp = before;
        check.SetPage("<html><body>Сервис временно недоступен</body></html>");
        const SyncOutcome outcome = updater->SyncZones();
        EXPECT_EQ(outcome.result, Result::NoAddress);
        EXPECT_FALSE(outcome.LoggedOn());
        EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
        EXPECT_THAT(Entries(),
                    ElementsAre("Ошыбка получения реального IP   ", "Ошибка синхронизации зон: IP не получен  "));
    }
}

TEST_F(SyncTest, ReadAllZonesReadsWithoutLoggingOn)
{
    FourZones();
    // The session is opened beforehand and its requests are cleared, so a second logon would show
    // up below. c.example and d.example are stale, yet no update may follow their reads.
    ASSERT_TRUE(updater->Logon("user", "secret"));
    ClearLogAndRequests();

    updater->ReadAllZones();
    EXPECT_THAT(RequestLines(),
                ElementsAre(Read("c.example"), Read("a.example"), Read("b.example"), Read("d.example")));
    EXPECT_THAT(Entries(),
                ElementsAre("Получен IP c.example 192.0.2.1 ", "a.example Ошибка получения IP  ",
                            "Получен IP b.example 203.0.113.7 ", "Получен IP d.example 192.0.2.1 "));
}

TEST_F(SyncTest, StartReadsTheConfigurationAndItsFirstTickSynchronises)
{
    service.SetZone("c.example", kStale);
    WriteConfig("<check_t>5</check_t>\r\n<zone0>c.example</zone0>\r\n");

    EXPECT_EQ(updater->Start(), std::nullopt);
    ASSERT_EQ(events.loaded.size(), 1u);
    EXPECT_EQ(events.loaded[0].zones, std::vector<Text>{"c.example"});
    EXPECT_TRUE(events.armed);
    EXPECT_EQ(events.intervalMs, kFirstTickDelayMs);
    EXPECT_TRUE(server.Requests().empty());

    // The timer runs out.
    const TickOutcome first = updater->PeriodicTick();
    EXPECT_TRUE(first.addressFound);
    ASSERT_TRUE(first.sync);
    EXPECT_EQ(first.sync->result, Result::Complete);
    EXPECT_TRUE(events.armed);
    EXPECT_EQ(events.intervalMs, 5 * 60000);
    EXPECT_THAT(
        RequestLines(),
        ElementsAre(kCheckRequest, kLogonRequest, Read("c.example"), Update("c.example", kAddress), Read("c.example")));
    EXPECT_EQ(updater->m_strLastIp, Text(kAddress));

    // The next tick finds the same address: the check is all it does.
    ClearLogAndRequests();
    const TickOutcome second = updater->PeriodicTick();
    EXPECT_TRUE(second.addressFound);
    EXPECT_FALSE(second.sync);
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
    EXPECT_THAT(Entries(), ElementsAre("Ваш IP: 203.0.113.7  "));
}

TEST_F(SyncTest, APeriodOfZeroOrLessStopsTheTimerAfterTheFirstTick)
{
    for (const int period : {0, -3, INT_MIN}) {
        WriteConfig("<check_t>" + std::to_string(period) + "</check_t>\r\n");
        ASSERT_EQ(updater->LoadConfig(), std::nullopt) << period;
        ASSERT_EQ(updater->CurrentSettings().checkMinutes, period);
        // Loading arms the timer for the first tick whatever the period, and that tick then stops
        // it without a check.
        EXPECT_TRUE(events.armed) << period;

        const TickOutcome outcome = updater->PeriodicTick();
        EXPECT_FALSE(outcome.addressFound) << period;
        EXPECT_FALSE(events.armed) << period;
        EXPECT_THAT(RequestLines(), IsEmpty()) << period;
    }
}

TEST_F(SyncTest, AVeryLongPeriodIsCappedAtTheLongestInterval)
{
    // 35791 * 60000 is 2147460000 and still fits an int; 35792 * 60000 would be 2147520000, above
    // INT_MAX, so from there on the interval stays at INT_MAX.
    for (const int period : {35791, 35792, 100000, INT_MAX}) {
        ChangeSettings([period](Settings& settings) { settings.checkMinutes = period; });
        events.armed = false;
        updater->PeriodicTick();
        EXPECT_TRUE(events.armed) << period;
        EXPECT_EQ(events.intervalMs, period == 35791 ? 35791 * 60000 : INT_MAX) << period;
    }
}

TEST_F(SyncTest, AFailedLogonIsRetriedAtSpreadingIntervals)
{
    OneStaleZoneEveryFiveMinutes();
    service.SetRefuseLogon(true);

    // Attempts after waits of 1, 2 and 4 ticks.
    EXPECT_EQ(Ticks(8), "SS.S...S");
    EXPECT_EQ(updater->m_strLastIp, Text("qwe"));
    EXPECT_EQ(service.Record("c.example"), kStale);

    // The fourth attempt failed: eight ticks pass before the fifth. Each tick
    // that waits says so once, at level 0 (no balloon).
    ClearLogAndRequests();
    ChangeSettings([](Settings& settings) { settings.notifySeconds = 5; });
    const std::size_t entriesBefore = events.balloons.size();
    EXPECT_EQ(Ticks(2), "..");
    // The fourth attempt was tick 8, so the fifth is due at tick 16. At tick 9 seven ticks of 5
    // minutes remain, 35 minutes, and at tick 10 six, 30 minutes.
    EXPECT_THAT(Entries(),
                ElementsAre("Ваш IP: 203.0.113.7  ", "Повтор синхронизации зон через 35 мин. ", "Ваш IP: 203.0.113.7  ",
                            "Повтор синхронизации зон через 30 мин. "));
    ASSERT_EQ(events.balloons.size(), entriesBefore + 4);
    for (std::size_t i = entriesBefore; i < events.balloons.size(); ++i)
        EXPECT_FALSE(events.balloons[i]) << i;

    // Once the service lets the account in, the attempt that falls due succeeds.
    service.SetRefuseLogon(false);
    // Ticks 11 to 15 still wait; a service that works again does not cut the wait short.
    EXPECT_EQ(Ticks(6), ".....S");
    EXPECT_EQ(updater->m_strLastIp, Text(kAddress));
    EXPECT_EQ(service.Record("c.example"), kAddress);
    EXPECT_EQ(Ticks(3), "...");
}

TEST_F(SyncTest, AnUnconfirmedZoneIsRetriedUntilItsReadBackAgrees)
{
    service.SetZone("b.example", kStale);
    service.SetZone("c.example", kStale);
    service.SetZoneFault("b.example", sim::ZoneFault::WrongReadBack);
    SetZones({"b.example", "c.example"});
    ChangeSettings([](Settings& settings) { settings.checkMinutes = 5; });
    updater->m_strLastIp = "qwe";

    EXPECT_EQ(Ticks(2), "SS");
    EXPECT_EQ(updater->m_strLastIp, Text("qwe"));
    // These are the requests of the second tick. The first had already updated c.example, so it is
    // read and found current, while b.example goes through the update again.
    EXPECT_THAT(RequestLines(),
                ElementsAre(kCheckRequest, kLogonRequest, Read("b.example"), Update("b.example", kAddress),
                            Read("b.example"), Read("c.example")));
    EXPECT_EQ(Entries()[Entries().size() - 2], "b.example Ошибка изменения IP b.example ");

    service.SetZoneFault("b.example", sim::ZoneFault::None);
    // Two failures leave a wait of 2: one tick passes, the next succeeds and the third has nothing
    // to do.
    EXPECT_EQ(Ticks(3), ".S.");
    EXPECT_EQ(updater->m_strLastIp, Text(kAddress));
    EXPECT_EQ(service.Record("b.example"), kAddress);
}

TEST_F(SyncTest, ANewAddressASaveOrTheButtonEndTheWait)
{
    OneStaleZoneEveryFiveMinutes();
    service.SetRefuseLogon(true);
    ASSERT_EQ(Ticks(5), "SS.S.");

    check.SetAddress("203.0.113.8");
    // The new address starts the series over: failures at ticks 1, 2 and 4, the last leaving a
    // wait of 4.
    EXPECT_EQ(Ticks(4), "SS.S");

    // The configuration read after a save arms the timer for its first
    // tick: that tick tries at once, though the last failure asked for a
    // wait of 4.
    ASSERT_THAT(updater->SaveConfig(updater->CurrentSettings()), IsEmpty());
    EXPECT_EQ(events.intervalMs, kFirstTickDelayMs);
    server.ClearRequests();
    const TickOutcome afterSave = updater->PeriodicTick();
    ASSERT_TRUE(afterSave.sync);
    EXPECT_EQ(afterSave.sync->result, Result::LogonFailed);
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest));
    // The tick after the save was the first failure of a new series, so these continue it: the
    // second at once, the third after a wait of 2.
    EXPECT_EQ(Ticks(4), "S.S.");

    // "Синхр.IP зон" by hand, failing too, brings the attempts close again.
    updater->SyncZones(SyncTrigger::ByHand);
    // The attempt by hand counts as the first failure, so the next tick is the second and the
    // third follows two ticks later.
    EXPECT_EQ(Ticks(3), "S.S");
}

TEST_F(SyncTest, ASynchronisationByHandThatCompletesSparesTheNextTickTheWalk)
{
    OneStaleZoneEveryFiveMinutes();
    updater->m_strCurrentIp = kAddress;
    ASSERT_EQ(updater->SyncZones(SyncTrigger::ByHand).result, Result::Complete);
    EXPECT_EQ(updater->m_strLastIp, Text(kAddress));
    server.ClearRequests();
    const TickOutcome tick = updater->PeriodicTick();
    EXPECT_FALSE(tick.sync);
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
}

TEST_F(SyncTest, OnlyTheFirstTickAfterAConfigurationReadStartsAfresh)
{
    OneStaleZoneEveryFiveMinutes();
    service.SetRefuseLogon(true);
    ASSERT_EQ(Ticks(4), "SS.S");

    // A synchronisation by the tick itself does not end the wait.
    updater->m_strCurrentIp = kAddress;
    // This is the fourth failure in a row and stretches the wait to 8 ticks; by hand it would have
    // started a new series.
    updater->SyncZones(SyncTrigger::ByTick);
    EXPECT_EQ(Ticks(3), "...");

    WriteConfig("<check_t>5</check_t>\r\n<zone0>c.example</zone0>\r\n");
    ASSERT_EQ(updater->LoadConfig(), std::nullopt);
    EXPECT_EQ(events.intervalMs, kFirstTickDelayMs);
    // The first tick starts afresh and the second follows after a wait of 1. The dot shows that
    // the second did not start afresh as well, or the third would try too.
    EXPECT_EQ(Ticks(3), "SS.");
}

} // namespace
