#include <gtest/gtest.h>

#include <string>

#include "core/sync_retry.h"

namespace {

// Runs ticks that all find address and whose synchronisations all fail;
// "S" is a tick that synchronised, "." one that waited.
std::string FailingTicks(SyncRetry& retry, const Text& address, int periodMinutes, int ticks)
{
    std::string out;
    for (int i = 0; i < ticks; ++i) {
        switch (retry.OnTick(address, "qwe")) {
        case SyncRetry::Decision::Sync:
            out += 'S';
            retry.Failed(address, periodMinutes);
            break;
        case SyncRetry::Decision::Skip: out += '.'; break;
        case SyncRetry::Decision::Nothing: out += '-'; break;
        }
    }
    return out;
}

// The pattern of ticks for a series of waits in ticks between attempts.
std::string Pattern(std::initializer_list<int> waits)
{
    std::string out;
    for (const int wait : waits)
        out += "S" + std::string(static_cast<std::size_t>(wait - 1), '.');
    return out;
}

struct SpreadCase {
    int periodMinutes;
    std::string pattern;
};

TEST(SyncRetry, SpreadsFailedAttemptsOutToAboutAnHour)
{
    const SpreadCase cases[] = {
        {5, Pattern({1, 2, 4, 8, 12, 12})},
        {20, Pattern({1, 2, 3, 3})},
        {60, Pattern({1, 1, 1, 1})},
        {120, Pattern({1, 1, 1})},
        {1, Pattern({1, 2, 4, 8, 16, 32, 60, 60})},
        {0, Pattern({1, 2, 4, 8, 16, 32, 60, 60})},
    };
    for (const auto& c : cases) {
        SyncRetry retry;
        EXPECT_EQ(FailingTicks(retry, "203.0.113.7", c.periodMinutes, static_cast<int>(c.pattern.size())), c.pattern)
            << "period " << c.periodMinutes;
    }
}

TEST(SyncRetry, ANewAddressOrARestartEndsTheWait)
{
    SyncRetry retry;
    EXPECT_EQ(FailingTicks(retry, "203.0.113.7", 5, 5), "SS.S.");
    EXPECT_EQ(FailingTicks(retry, "203.0.113.8", 5, 4), "SS.S");

    retry.Restart();
    EXPECT_TRUE(retry.Pending());
    EXPECT_EQ(FailingTicks(retry, "203.0.113.8", 5, 4), "SS.S");
}

TEST(SyncRetry, ASuccessLeavesNothingToDo)
{
    SyncRetry retry;
    EXPECT_EQ(retry.OnTick("203.0.113.7", "qwe"), SyncRetry::Decision::Sync);
    retry.Succeeded();
    EXPECT_EQ(retry.OnTick("203.0.113.7", "203.0.113.7"), SyncRetry::Decision::Nothing);
    EXPECT_FALSE(retry.Pending());
}

TEST(SyncRetry, BackToTheLastAddressAfterAFailureStillSynchronises)
{
    // In line with .7; the move to .8 failed half-way, so some zones may
    // carry .8 when the address returns to .7.
    SyncRetry retry;
    retry.Failed("203.0.113.8", 5);
    EXPECT_EQ(retry.OnTick("203.0.113.7", "203.0.113.7"), SyncRetry::Decision::Sync);
}

TEST(SyncRetry, AnEventRetriesNoFailureTheTickIsLeftTo)
{
    struct Case {
        const char* name;
        int periodMinutes;
        int failures;
        int ticksLeft; // the wait the failures leave
    };
    const Case cases[] = {
        {"one failure: the next tick retries", 5, 1, 0},
        {"two failures: a tick waits first", 5, 2, 1},
        {"a period of 31 minutes: every tick retries", 31, 3, 0},
        {"a period of 60 minutes", 60, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyncRetry retry;
        for (int i = 0; i < c.failures; ++i)
            retry.Failed("203.0.113.7", c.periodMinutes);
        ASSERT_EQ(retry.TicksLeft(), c.ticksLeft);
        // However many events find the failed address, none synchronises
        // and none counts the wait down.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(retry.OnEvent("203.0.113.7", "qwe"), SyncRetry::Decision::Nothing);
        EXPECT_EQ(retry.TicksLeft(), c.ticksLeft);
        for (int i = 0; i < c.ticksLeft; ++i)
            EXPECT_EQ(retry.OnTick("203.0.113.7", "qwe"), SyncRetry::Decision::Skip);
        // With the wait over, still only the tick retries.
        EXPECT_EQ(retry.OnEvent("203.0.113.7", "qwe"), SyncRetry::Decision::Nothing);
        EXPECT_EQ(retry.OnTick("203.0.113.7", "qwe"), SyncRetry::Decision::Sync);
        // An address other than the failed one synchronises at once, even
        // the last one in line (the zones may stand half-way).
        retry.Failed("203.0.113.7", c.periodMinutes);
        EXPECT_EQ(retry.OnEvent("203.0.113.8", "203.0.113.8"), SyncRetry::Decision::Sync);
        retry.Succeeded();
        EXPECT_EQ(retry.OnEvent("203.0.113.8", "203.0.113.8"), SyncRetry::Decision::Nothing);
    }
}

TEST(TickInterval, IsThePeriodInMillisecondsWithinTheTimersRange)
{
    EXPECT_EQ(TickIntervalMs(0), 0);
    EXPECT_EQ(TickIntervalMs(-5), 0);
    EXPECT_EQ(TickIntervalMs(1), 60000);
    EXPECT_EQ(TickIntervalMs(120), 7200000);
    EXPECT_EQ(TickIntervalMs(35791), 2147460000);
    EXPECT_EQ(TickIntervalMs(35792), 2147483647);
    EXPECT_EQ(TickIntervalMs(2147483647), 2147483647);
}

} // namespace
