/*
 * Drives the dialog's zone synchronisation and its periodic tick against the simulated check and
 * service sites, then compares the request lines, the log entries and the zone records left
 * behind. A synchronisation logs on once, reads the zones in table order, updates those whose
 * record differs and reads each update back. A tick first asks for the address and goes on to
 * synchronise only when that address differs from the last one fully applied and no retry wait is
 * running. The later tests write a run of ticks as a string such as "SS.S", so the spacing of the
 * retries can be read off directly.
 */
#include <QFile>
#include <QSignalSpy>
#include <algorithm>
#include <climits>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_tray.h"
#include "service_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The sites, the dialog and the request and log accessors come from the base fixture; this class
// adds a mixed set of zones and two ways to run a tick, through the real timer or by direct call.
class SyncTest : public ServiceTest {
protected:
    // c stale, a without an A record, b already current, d stale.
    void FourZones()
    {
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kAddress);
        service.SetZone("c.example", kStale);
        service.SetZone("d.example", kStale);
        // The fault makes reading a.example fail although a record was set for it above, so its
        // stale address never shows up in the log.
        service.SetZoneFault("a.example", sim::ZoneFault::Unreadable);
        // The table order differs from the alphabetical one, so an expected sequence of c, a, b, d
        // shows that the walk follows the table.
        SetZones({"c.example", "a.example", "b.example", "d.example"});
    }

    // Lets timer 1 fire once and the tick run.
    void WaitForTick()
    {
        QSignalSpy spy(&dlg->m_timer1, &QTimer::timeout);
        // The wait runs an event loop, which the timer needs in order to fire. A failed assertion
        // leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(spy.wait(5000));
    }

    // Ticks that all find the same address: "S" for a tick that logged on,
    // "." for one that did not.
    std::string Ticks(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i) {
            // Clearing before each tick keeps one tick's logon from being counted for the next.
            // Afterwards RequestLines() holds the requests of the last tick only.
            server.ClearRequests();
            // The tick is called directly, so no real minutes pass. It returns true even when the
            // synchronisation within it fails.
            EXPECT_TRUE(dlg->PeriodicTick());
            const auto lines = RequestLines();
            out += std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l == kLogonRequest; })
                       ? 'S'
                       : '.';
        }
        return out;
    }
};

// One walk covers each case: c and d are read, updated and read back, a fails to read without
// ending the walk, and b needs no update.
TEST_F(SyncTest, LogsOnOnceAndWalksTheZonesInTableOrder)
{
    FourZones();
    dlg->m_strCurrentIp = kAddress;

    EXPECT_TRUE(dlg->SyncZones());
    // The return value and this flag differ: the call succeeds once the logon does, while the flag
    // stays false because a.example could not be read.
    EXPECT_FALSE(dlg->m_bSyncComplete);
    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest, Read("c.example"), Update("c.example", kAddress),
                                            Read("c.example"), Read("a.example"), Read("b.example"), Read("d.example"),
                                            Update("d.example", kAddress), Read("d.example")));
    EXPECT_THAT(Entries(), ElementsAre("user , авторизация прошла успешно  ", "Получен IP c.example 192.0.2.1 ",
                                       "Обновление c.example запущено... ", "Получен IP c.example 203.0.113.7 ",
                                       "IP c.example изменен ", "a.example Ошибка получения IP  ",
                                       "Получен IP b.example 203.0.113.7 ", "Получен IP d.example 192.0.2.1 ",
                                       "Обновление d.example запущено... ", "Получен IP d.example 203.0.113.7 ",
                                       "IP d.example изменен "));
    EXPECT_EQ(service.Record("c.example"), kAddress);
    EXPECT_EQ(service.Record("d.example"), kAddress);
    EXPECT_EQ(service.UpdatesApplied(), 2);
}

TEST_F(SyncTest, AFailedLogonTouchesNoZone)
{
    FourZones();
    dlg->m_strCurrentIp = kAddress;
    service.SetRefuseLogon(true);

    EXPECT_FALSE(dlg->SyncZones());
    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest));
    EXPECT_THAT(Entries(), ElementsAre("user , ошибка авторизации  "));
}

// An empty table leaves nothing unconfirmed, so the synchronisation counts as complete after the
// logon alone.
TEST_F(SyncTest, WithNoZonesItStillLogsOn)
{
    dlg->m_strCurrentIp = kAddress;
    EXPECT_TRUE(dlg->SyncZones());
    EXPECT_TRUE(dlg->m_bSyncComplete);
    EXPECT_THAT(RequestLines(), ElementsAre(kLogonRequest));
    EXPECT_THAT(Entries(), ElementsAre("user , авторизация прошла успешно  "));
}

TEST_F(SyncTest, WithoutAnAddressItChecksFirstAndNeverSendsAnEmptyOne)
{
    service.SetZone("c.example", kStale);
    SetZones({"c.example"});

    // No address known yet: the check finds one and the walk goes on with it.
    EXPECT_TRUE(dlg->SyncZones());
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest, Read("c.example"),
                                            Update("c.example", kAddress), Read("c.example")));

    // The last check found no address and this one finds none either.
    for (const Text& before : {Text(), Text("no address here")}) {
        // The requests and entries of the previous round would otherwise stand in front of the
        // ones compared below.
        ClearLogAndRequests();
        dlg->m_strCurrentIp = before;
        check.SetPage("<html><body>Сервис временно недоступен</body></html>");
        EXPECT_FALSE(dlg->SyncZones());
        EXPECT_FALSE(dlg->m_bSyncComplete);
        // The failed check ends the call before the logon, so no zone can be sent an empty
        // address.
        EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
        EXPECT_THAT(Entries(), ElementsAre("Ошыбка получения реального IP   ", "Ошибка синхронизации зон: IP не получен  "));
    }
}

TEST_F(SyncTest, ReadAllZonesReadsWithoutLoggingOn)
{
    FourZones();
    ASSERT_TRUE(dlg->Logon("user", "secret"));
    // The logon is only preparation; with its traffic cleared, any logon sent by ReadAllZones
    // itself would show up. The stale c and d must be read without an update following.
    ClearLogAndRequests();

    dlg->ReadAllZones();
    EXPECT_THAT(RequestLines(),
                ElementsAre(Read("c.example"), Read("a.example"), Read("b.example"), Read("d.example")));
    EXPECT_THAT(Entries(), ElementsAre("Получен IP c.example 192.0.2.1 ", "a.example Ошибка получения IP  ",
                                       "Получен IP b.example 203.0.113.7 ", "Получен IP d.example 192.0.2.1 "));
}

TEST_F(SyncTest, TheFirstTickComesAfterFiftyMillisecondsAndSynchronises)
{
    service.SetZone("c.example", kStale);
    SetZones({"c.example"});
    dlg->m_nCheckMinutes = 5;
    // No address equals this text, so the tick sees a change and synchronises. The field takes the
    // new address only after a complete synchronisation.
    dlg->m_strLastIp = "qwe";
    dlg->SetTimer1(50); // as the configuration read leaves it

    WaitForTick();
    EXPECT_TRUE(dlg->m_timer1.isActive());
    // The short first interval is replaced by the period during the tick: 5 minutes become 300000
    // ms.
    EXPECT_EQ(dlg->m_timer1.interval(), 5 * 60000);
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest, Read("c.example"),
                                            Update("c.example", kAddress), Read("c.example")));
    EXPECT_EQ(dlg->m_strLastIp, Text(kAddress));

    // The next tick finds the same address: the check is all it does.
    ClearLogAndRequests();
    EXPECT_TRUE(dlg->PeriodicTick());
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest));
    EXPECT_THAT(Entries(), ElementsAre("Ваш IP: 203.0.113.7  "));
}

TEST_F(SyncTest, APeriodOfZeroOrLessStopsTheTimerAfterTheFirstTick)
{
    // INT_MIN is included because multiplying it by 60000 would overflow an int.
    for (const int period : {0, -3, INT_MIN}) {
        dlg->m_nCheckMinutes = period;
        dlg->SetTimer1(50);
        WaitForTick();
        EXPECT_FALSE(dlg->m_timer1.isActive()) << period;
        EXPECT_THAT(RequestLines(), IsEmpty()) << period;
    }
}

TEST_F(SyncTest, AVeryLongPeriodIsCappedAtTheLongestInterval)
{
    // The interval is an int in milliseconds: 35791 minutes give 2147460000, just below INT_MAX at
    // 2147483647, while 35792 would give 2147520000 and is capped.
    for (const int period : {35791, 35792, 100000, INT_MAX}) {
        dlg->m_nCheckMinutes = period;
        dlg->PeriodicTick();
        EXPECT_TRUE(dlg->m_timer1.isActive()) << period;
        EXPECT_EQ(dlg->m_timer1.interval(), period == 35791 ? 35791 * 60000 : INT_MAX) << period;
    }
}

TEST_F(SyncTest, AFailedLogonIsRetriedAtSpreadingIntervals)
{
    service.SetZone("c.example", kStale);
    SetZones({"c.example"});
    dlg->m_nCheckMinutes = 5;
    dlg->m_strLastIp = "qwe";
    service.SetRefuseLogon(true);

    // Attempts after waits of 1, 2 and 4 ticks.
    EXPECT_EQ(Ticks(8), "SS.S...S");
    // The old value stays after a failure, which keeps the address looking new and so keeps the
    // retries going.
    EXPECT_EQ(dlg->m_strLastIp, Text("qwe"));
    EXPECT_EQ(service.Record("c.example"), kStale);

    // The fourth attempt failed: eight ticks pass before the fifth. Each tick
    // that waits says so once, at level 0 (no balloon).
    ClearLogAndRequests();
    auto tray = std::make_unique<FakeTray>();
    // The dialog takes ownership of the tray; this plain pointer is kept to look at the balloons
    // and is good only while the dialog holds it.
    FakeTray* shown = tray.get();
    dlg->SetTray(std::move(tray));
    dlg->m_bInTray = true;
    dlg->m_nNotifySeconds = 5;
    EXPECT_EQ(Ticks(2), "..");
    // The attempts fell on ticks 1, 2, 4 and 8, so the next is due on tick 16. On tick 9 seven
    // periods of 5 minutes remain, hence 35, and on tick 10 six, hence 30.
    EXPECT_THAT(Entries(), ElementsAre("Ваш IP: 203.0.113.7  ", "Повтор синхронизации зон через 35 мин. ",
                                       "Ваш IP: 203.0.113.7  ", "Повтор синхронизации зон через 30 мин. "));
    EXPECT_THAT(shown->balloons, IsEmpty());

    // Once the service lets the account in, the attempt that falls due succeeds.
    service.SetRefuseLogon(false);
    // These are ticks 11 to 16, so the attempt comes on the last one. Lifting the refusal does not
    // shorten the wait.
    EXPECT_EQ(Ticks(6), ".....S");
    EXPECT_EQ(dlg->m_strLastIp, Text(kAddress));
    EXPECT_EQ(service.Record("c.example"), kAddress);
    EXPECT_EQ(Ticks(3), "...");
}

TEST_F(SyncTest, AnUnconfirmedZoneIsRetriedUntilItsReadBackAgrees)
{
    service.SetZone("b.example", kStale);
    service.SetZone("c.example", kStale);
    // The service takes the update but reads back another address, so the zone stays unconfirmed
    // and the whole synchronisation counts as failed.
    service.SetZoneFault("b.example", sim::ZoneFault::WrongReadBack);
    SetZones({"b.example", "c.example"});
    dlg->m_nCheckMinutes = 5;
    dlg->m_strLastIp = "qwe";

    EXPECT_EQ(Ticks(2), "SS");
    EXPECT_EQ(dlg->m_strLastIp, Text("qwe"));
    // These are the second tick's requests. c.example was brought up to date in the first, so now
    // it is only read, while b.example is updated again.
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest, Read("b.example"),
                                            Update("b.example", kAddress), Read("b.example"), Read("c.example")));
    EXPECT_EQ(Entries()[Entries().size() - 2], "b.example Ошибка изменения IP b.example ");

    service.SetZoneFault("b.example", sim::ZoneFault::None);
    // After two failures the wait is two ticks: one passes, the next succeeds, and the third has
    // nothing left to do.
    EXPECT_EQ(Ticks(3), ".S.");
    EXPECT_EQ(dlg->m_strLastIp, Text(kAddress));
    EXPECT_EQ(service.Record("b.example"), kAddress);
}

TEST_F(SyncTest, ANewAddressASaveOrTheButtonEndTheWait)
{
    service.SetZone("c.example", kStale);
    SetZones({"c.example"});
    dlg->m_nCheckMinutes = 5;
    dlg->m_strLastIp = "qwe";
    service.SetRefuseLogon(true);
    ASSERT_EQ(Ticks(5), "SS.S.");

    check.SetAddress("203.0.113.8");
    // With the old address the next attempt was three ticks away. A new one starts the count
    // afresh, with attempts on its ticks 1, 2 and 4.
    EXPECT_EQ(Ticks(4), "SS.S");

    // The configuration read after a save arms the timer for 50 ms: that
    // tick tries at once, though the last failure asked for a wait of 4.
    server.ClearRequests();
    dlg->SetTimer1(50);
    WaitForTick();
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest));
    // The timer's attempt counted as a first failure, so the next follows one tick later and the
    // one after that two ticks later.
    EXPECT_EQ(Ticks(4), "S.S.");

    // "Синхр.IP зон" by hand, failing too, brings the attempts close again.
    dlg->SyncZones();
    EXPECT_EQ(Ticks(3), "S.S");
}

TEST_F(SyncTest, TheConfigurationReadArmsTheTickThatStartsAfresh)
{
    // The tick knows it follows a configuration read by this interval alone.
    QFile config("config.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<user>user</user>\r\n<check_t>5</check_t>\r\n<zone0>c.example</zone0>");
    // Closing flushes the buffered text to disk, so that LoadConfig reads the whole file.
    config.close();
    dlg->m_nZoneCount = 0;
    ASSERT_TRUE(dlg->LoadConfig());
    EXPECT_TRUE(dlg->m_timer1.isActive());
    EXPECT_EQ(dlg->m_timer1.interval(), kConfigReadTickMs);
}

} // namespace
