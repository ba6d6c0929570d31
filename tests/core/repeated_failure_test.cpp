// A zone that fails the same way at every synchronisation: still tried and
// logged each time, but after three attempts in a row without a balloon.

#include <gtest/gtest.h>

#include "tests/core/updater_fixture.h"

namespace {

class RepeatedFailureTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        ChangeSettings([](Settings& settings) { settings.notifySeconds = 5; });
    }

    // One synchronisation by the tick's path: its failure entries, each with
    // "!" when it raised a balloon.
    std::vector<std::string> SyncFailures()
    {
        const std::size_t from = events.appends.size();
        updater->SyncZones(SyncTrigger::ByTick);
        std::vector<std::string> failures;
        for (std::size_t i = from; i < events.appends.size(); ++i) {
            const LogEntry& entry = events.appends[i].entry;
            const std::string text = AnsiToUtf8(entry.first + " " + entry.second);
            if (text.find("Ошибка") != std::string::npos)
                failures.push_back(text + (events.balloons[i] ? " !" : ""));
        }
        return failures;
    }
};

TEST_F(RepeatedFailureTest, TheFourthFailureInARowForTheSameReasonRaisesNoBalloonUntilSomethingChanges)
{
    service.SetZone("gone.example", kStale);
    service.SetZone("fine.example", kStale);
    service.SetZoneFault("gone.example", sim::ZoneFault::Unreadable);
    SetZones({"fine.example", "gone.example"});
    const std::string unreadable = "gone.example Ошибка получения IP";

    using Failures = std::vector<std::string>;
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(SyncFailures(), Failures{unreadable + " !"}) << attempt;
    // Still tried: logged on to and read at every attempt.
    server.ClearRequests();
    for (int attempt = 4; attempt <= 5; ++attempt) {
        EXPECT_EQ(SyncFailures(), Failures{unreadable}) << attempt;
        EXPECT_EQ(events.appends.back().entry.level, 0) << attempt;
    }
    EXPECT_EQ(RequestLines(),
              (std::vector<std::string>{kLogonRequest, Read("fine.example"), Read("gone.example"), kLogonRequest,
                                        Read("fine.example"), Read("gone.example")}));

    // Another reason is heard again, three times.
    service.SetZoneFault("gone.example", sim::ZoneFault::WrongReadBack);
    const std::string unconfirmed = "gone.example Ошибка изменения IP !";
    EXPECT_EQ(SyncFailures(), Failures{unconfirmed});

    // Read and updated once: the count starts afresh.
    service.SetZoneFault("gone.example", sim::ZoneFault::None);
    EXPECT_EQ(SyncFailures(), Failures{});
    service.SetZoneFault("gone.example", sim::ZoneFault::Unreadable);
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(SyncFailures(), Failures{unreadable + " !"}) << "afresh " << attempt;
    EXPECT_EQ(SyncFailures(), Failures{unreadable});

    // So does a configuration read.
    EXPECT_TRUE(updater->SaveConfig(updater->CurrentSettings()).empty());
    EXPECT_EQ(SyncFailures(), Failures{unreadable + " !"});
}

TEST_F(RepeatedFailureTest, AStoredPasswordThatCannotBeOpenedIsSaidAtEveryAttemptWithThreeBalloonsInARow)
{
    service.SetZone("a.example", kStale);
    SetZones({"a.example"});
    ChangeSettings([](Settings& settings) {
        settings.password = Text();
        settings.unopenedPassword = Text("sealed-with-a-lost-key");
    });
    updater->GetExternalIp();
    server.ClearRequests();
    const std::string unopened = "Ошибка в настройке pwd";

    using Failures = std::vector<std::string>;
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(SyncFailures(), Failures{unopened + " !"}) << attempt;
    EXPECT_EQ(SyncFailures(), Failures{unopened});
    // "Авторизация" is an attempt too; nothing is ever sent.
    EXPECT_FALSE(updater->Logon());
    EXPECT_EQ(AnsiToUtf8(events.appends.back().entry.first + " " + events.appends.back().entry.second), unopened);
    EXPECT_EQ(events.appends.back().entry.level, 0);
    EXPECT_EQ(RequestLines(), std::vector<std::string>{});
}

} // namespace
