// Every entry a cycle makes through the simulated sites, with the balloon it
// raises or none: the levels are what decides, so they are checked where the
// entries are made, not on the log alone. Whether balloons are on at all is
// UpdaterLogTest's.

#include <gtest/gtest.h>

#include <functional>

#include "tests/core/updater_fixture.h"

namespace {

class EntriesAndBalloonsTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        ChangeSettings([](Settings& settings) {
            settings.notifySeconds = 5;
            settings.checkMinutes = 5;
        });
        SetZones({"a.example"});
        service.SetZone("a.example", kStale);
    }

    // Each entry of the tick as "entry" or "entry | balloon text".
    std::vector<std::string> TickEntries()
    {
        const std::size_t from = events.appends.size();
        updater->PeriodicTick();
        std::vector<std::string> out;
        for (std::size_t i = from; i < events.appends.size(); ++i) {
            const LogEntry& entry = events.appends[i].entry;
            std::string text = AnsiToUtf8(entry.first + " " + entry.second + " " + entry.third);
            if (const auto& balloon = events.balloons[i])
                text += " | " + AnsiToUtf8(balloon->text);
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(EntriesAndBalloonsTest, EachEntryOfACycleRaisesItsBalloonOrNone)
{
    const std::string stamp = "03/15/12 09:05:07 - ";
    const struct {
        const char* name;
        std::function<void(sim::ServiceSite&)> arrange;
        std::vector<std::string> entries;
    } cases[] = {
        {"updated and confirmed",
         [](sim::ServiceSite&) {},
         {"Ваш IP: 203.0.113.7 ", "user , авторизация прошла успешно ", "Получен IP a.example 192.0.2.1",
          "Обновление a.example запущено... | " + stamp + "Обновление a.example", "Получен IP a.example 203.0.113.7",
          "IP a.example изменен | " + stamp + "IP a.example"}},
        {"logon refused",
         [](sim::ServiceSite& site) { site.SetRefuseLogon(true); },
         {"Ваш IP: 203.0.113.7 ", "user , ошибка авторизации  | " + stamp + "user , ошибка авторизации"}},
        {"zone page unreadable",
         [](sim::ServiceSite& site) { site.SetZoneFault("a.example", sim::ZoneFault::Unreadable); },
         {"Ваш IP: 203.0.113.7 ", "user , авторизация прошла успешно ",
          "a.example Ошибка получения IP  | " + stamp + "a.example Ошибка получения IP"}},
        {"update not confirmed",
         [](sim::ServiceSite& site) { site.SetZoneFault("a.example", sim::ZoneFault::WrongReadBack); },
         {"Ваш IP: 203.0.113.7 ", "user , авторизация прошла успешно ", "Получен IP a.example 192.0.2.1",
          "Обновление a.example запущено... | " + stamp + "Обновление a.example", "Получен IP a.example 192.0.2.254",
          "a.example Ошибка изменения IP a.example | " + stamp + "a.example Ошибка изменения IP"}},
    };
    for (const auto& c : cases) {
        // A fresh start: a good synchronisation ends any wait the case
        // before left, and a new address makes the tick synchronise.
        service.SetRefuseLogon(false);
        service.SetZoneFault("a.example", sim::ZoneFault::None);
        ASSERT_EQ(updater->SyncZones(SyncTrigger::ByHand).result, SyncOutcome::Result::Complete) << c.name;
        service.SetZone("a.example", kStale);
        c.arrange(service);
        updater->m_strLastIp = "qwe";
        EXPECT_EQ(TickEntries(), c.entries) << c.name;
    }
}

} // namespace
