// When the network's and the router's news start a check: the settling of a
// burst, the spacing of checks, and what the router says that is nothing new.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/check_decider.h"
#include "core/ipv4.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CheckDecider::TimePoint;

constexpr std::uint32_t kRouter = 0x7F000001;   // 127.0.0.1
constexpr std::uint32_t kNew = 0xCB00710A;      // 203.0.113.10
constexpr std::uint32_t kOther = 0xCB00710B;    // 203.0.113.11
constexpr const char* kChecked = "203.0.113.7"; // what the check page said

// One thing that happens at a moment (in ms from the start). A router's
// epoch runs on with the clock from 1000 s unless the event gives its own.
struct Event {
    // The first three are news that may start a check; Checked only tells the decider which
    // address a check page gave.
    enum class What { Network, NatPmp, Pcp, Checked } what;
    int atMs;
    // Stays 0 for a PCP event, which carries no address, and is given as 0 for a NAT-PMP router
    // that has no public one.
    std::uint32_t address = 0;
    std::optional<std::uint32_t> epoch = std::nullopt;
};

Event Net(int atMs) { return {Event::What::Network, atMs}; }
Event Nat(int atMs, std::uint32_t address, std::optional<std::uint32_t> epoch = std::nullopt)
{
    return {Event::What::NatPmp, atMs, address, epoch};
}
Event Pcp(int atMs, std::optional<std::uint32_t> epoch = std::nullopt) { return {Event::What::Pcp, atMs, 0, epoch}; }
Event Checked(int atMs, std::uint32_t address) { return {Event::What::Checked, atMs, address}; }

// How the checks the decider starts go: each takes checkMs, and the first
// failedChecks of them find no address.
struct Checks {
    // With 0 a check ends in the millisecond it starts, so no event can arrive while it runs.
    int checkMs = 0;
    int failedChecks = 0;
};

// The checks the events start, as "at:cause", with the decider asked at
// every millisecond in between as a front-end waking at Due() would find
// it, and told when each check ends.
std::string ChecksOf(const std::vector<Event>& events, int untilMs, Checks how = {})
{
    // Time is handed to the decider as an argument, so minutes of events play out without any
    // waiting.
    const TimePoint zero{};
    CheckDecider decider;
    decider.AddressChecked(kChecked);
    std::string out;
    std::size_t next = 0;
    int started = 0;
    int endsAt = -1; // of the check that runs
    for (int ms = 0; ms <= untilMs; ++ms) {
        const TimePoint now = zero + std::chrono::milliseconds(ms);
        // Events are delivered before the decider is asked, so one that comes at the very moment a
        // check is due is still answered by it. The list must be sorted by time: an event earlier
        // than the one before it would never match ms and would hold up those after it.
        for (; next < events.size() && events[next].atMs == ms; ++next) {
            const Event& event = events[next];
            const std::uint32_t epoch = event.epoch.value_or(1000 + static_cast<std::uint32_t>(ms / 1000));
            switch (event.what) {
            case Event::What::Network: decider.NetworkChanged(now); break;
            case Event::What::NatPmp:
                decider.RouterAnnounced(now, {RouterAnnouncement::Kind::NatPmpAddress, epoch, event.address}, kRouter);
                break;
            case Event::What::Pcp:
                decider.RouterAnnounced(now, {RouterAnnouncement::Kind::PcpAnnounce, epoch, std::nullopt}, kRouter);
                break;
            case Event::What::Checked: decider.AddressChecked(DottedQuad(event.address)); break;
            }
        }
        // The end is told before Due is asked again. The count of started checks begins at 1, so
        // with failedChecks at 1 the first check finds no address and the second does.
        if (endsAt == ms) {
            decider.CheckEnded(now, started > how.failedChecks);
            endsAt = -1;
        }
        const std::optional<TimePoint> due = decider.Due();
        // Asking too early must give nothing and must not use up what waits: it is done at each
        // millisecond without a due check, and the later check still has to appear in the result.
        if (!due || *due > now) {
            EXPECT_EQ(decider.TakeDue(now), std::nullopt) << ms;
            continue;
        }
        EXPECT_EQ(endsAt, -1) << "due at " << ms << " while a check runs";
        const std::optional<CheckCause> cause = decider.TakeDue(now);
        if (!cause) {
            ADD_FAILURE() << "due at " << ms << " but nothing taken";
            continue;
        }
        ++started;
        if (how.checkMs == 0)
            decider.CheckEnded(now, started > how.failedChecks);
        else
            endsAt = ms + how.checkMs;
        if (!out.empty())
            out += " ";
        out += std::to_string(ms) + ":";
        switch (cause->kind) {
        case CheckCause::Kind::NetworkChange: out += "net"; break;
        case CheckCause::Kind::RouterSignal: out += "router " + cause->address.bytes(); break;
        case CheckCause::Kind::RouterChange: out += "change " + cause->address.bytes(); break;
        }
    }
    return out;
}

// A router's repeats of an announcement: at 0, then after 250 ms, doubling.
std::vector<Event> RepeatsOf(Event first, int count)
{
    // The count includes the first announcement. From 5 ms they come at 5, 255, 755, 1755 and so
    // on, the tenth at 127755, which a run of 200000 ms still covers.
    std::vector<Event> repeats;
    int at = first.atMs;
    for (int i = 0, wait = 250; i < count; ++i, wait *= 2) {
        Event repeat = first;
        repeat.atMs = at;
        repeats.push_back(repeat);
        at += wait;
    }
    return repeats;
}

TEST(CheckDecider, TurnsBurstsIntoSettledAndSpacedChecks)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        int untilMs;
        std::string checks;
    };
    // The last of the ten comes at 900 ms, and the settle time of 1000 ms puts the check at 1900.
    std::vector<Event> tenInASecond;
    for (int i = 0; i < 10; ++i)
        tenInASecond.push_back(Net(i * 100));
    // The addresses alternate between .10 and .11. The first is followed at 0; the last, at 980
    // ms, is .11, and that is what the check at 10000 names.
    std::vector<Event> fiftyAnnouncements;
    for (int i = 0; i < 50; ++i)
        fiftyAnnouncements.push_back(Nat(i * 20, kNew + static_cast<std::uint32_t>(i % 2)));
    // Changes 1.5 s apart do settle in between. After the check at 1000 the gap ends at 11000, but
    // the change at 10500 settles only at 11500, so the next check comes then. The last change, at
    // 43500, has long settled when the gap after 43000 ends at 53000.
    std::vector<Event> flapping;
    for (int i = 0; i < 30; ++i)
        flapping.push_back(Net(i * 1500));
    // Half a second apart, each change pushes the settling back. The last one, at 7500, settles at
    // 8500, before the longest wait of 10 s is reached.
    std::vector<Event> neverSettling;
    for (int i = 0; i < 16; ++i)
        neverSettling.push_back(Net(i * 500));
    // These go on long enough to reach the longest wait: the burst from 0 is checked at 10000, the
    // next begins at 10500 and is checked at 20500, and the third begins at 21000 and is checked
    // at 31000.
    std::vector<Event> flappingThirtySeconds;
    for (int i = 0; i <= 60; ++i)
        flappingThirtySeconds.push_back(Net(i * 500));
    // An expected string lists all checks of the run, so an extra one fails the case as a missing
    // one does. Where a router signals during a burst, its check at 500 answers the change from 0
    // too; the change at 600 would settle at 1600 but waits for the gap until 10500. Epochs count
    // seconds: going from 5000 to 9000 within 15 s does not fit the clock.
    const Case cases[] = {
        {"one network change, checked once it settled", {Net(0)}, 5000, "1000:net"},
        {"ten changes in a second: one check a settle after the last", tenInASecond, 15000, "1900:net"},
        {"a new address from the router: at once", {Nat(5, kNew)}, 5000, "5:router 203.0.113.10"},
        {"PCP's announcement names the router", {Pcp(5)}, 5000, "5:change 127.0.0.1"},
        {"the address the check page gave is nothing new", {Nat(5, 0xCB007107)}, 5000, ""},
        {"the router without a public address is nothing new", {Nat(5, 0)}, 5000, ""},
        {"repeats of an announcement are nothing new", RepeatsOf(Nat(5, kNew), 10), 200000, "5:router 203.0.113.10"},
        {"PCP's repeats, told by their epoch, are nothing new", RepeatsOf(Pcp(5), 10), 200000, "5:change 127.0.0.1"},
        {"a router that restarted announces anew: its epoch starts again",
         {Pcp(0, 5000), Pcp(250, 5000), Pcp(20000, 3)},
         30000,
         "0:change 127.0.0.1 20000:change 127.0.0.1"},
        {"an epoch that ran off from the clock is a restart too",
         {Pcp(0, 5000), Pcp(15000, 9000)},
         30000,
         "0:change 127.0.0.1 15000:change 127.0.0.1"},
        {"a restart that keeps the address a check followed is nothing new",
         {Nat(0, kNew, 5000), Nat(20000, kNew, 3)},
         30000,
         "0:router 203.0.113.10"},
        {"the page agreeing, then the router back at the old address",
         {Nat(0, kNew), Checked(300, kNew), Nat(12000, 0xCB007107)},
         30000,
         "0:router 203.0.113.10 12000:router 203.0.113.7"},
        {"fifty announcements in a second: one check in ten seconds", fiftyAnnouncements, 25000,
         "0:router 203.0.113.10 10000:router 203.0.113.11"},
        {"a flapping link: at most one check in ten seconds", flapping, 60000,
         "1000:net 11500:net 22000:net 32500:net 43000:net 53000:net"},
        {"changes faster than they settle: one check once they stop", neverSettling, 20000, "8500:net"},
        {"a link flapping for 30 s: a check at most 10 s after a burst's first change", flappingThirtySeconds, 60000,
         "10000:net 20500:net 31000:net"},
        {"a router signal during a burst answers both",
         {Net(0), Nat(500, kNew), Net(600)},
         15000,
         "500:router 203.0.113.10 10500:net"},
        {"a change soon after a check waits for the gap",
         {Nat(0, kNew), Net(2000)},
         15000,
         "0:router 203.0.113.10 10000:net"},
        {"a change long after a check settles as usual",
         {Nat(0, kNew), Net(20000)},
         25000,
         "0:router 203.0.113.10 21000:net"},
        {"an announcement soon after a check waits for the gap",
         {Net(0), Nat(3000, kNew)},
         15000,
         "1000:net 11000:router 203.0.113.10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecksOf(c.events, c.untilMs), c.checks) << c.name;
}

TEST(CheckDecider, OneCheckRunsAtATimeAndTheGapCountsFromItsEnd)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        Checks how;
        std::string checks;
    };
    const Case cases[] = {
        {"a check page that stalls 25 s while the router announces every 10 s",
         {Nat(0, kNew), Nat(10000, kOther), Nat(20000, kNew + 2), Nat(30000, kNew + 3)},
         {25000, 0},
         "0:router 203.0.113.10 35000:router 203.0.113.13"},
        {"network changes during a slow check",
         {Net(0), Net(3000), Net(4000), Net(9000)},
         {5000, 0},
         "1000:net 16000:net"},
        {"a check of 2 s: the next 10 s after its end",
         {Nat(0, kNew), Nat(1000, kOther)},
         {2000, 0},
         "0:router 203.0.113.10 12000:router 203.0.113.11"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecksOf(c.events, 60000, c.how), c.checks) << c.name;
}

TEST(CheckDecider, AnAnnouncementIsFollowedOnlyOnceItsCheckFoundAnAddress)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        Checks how;
        std::string checks;
    };
    // The repeats fall at 0, 250, 750, 1750, 3750, 7750, 15750 and so on. After one failed check
    // the repeat at 250 asks for another, which the gap holds back to 10000. If that fails too,
    // the repeats up to 7750 are used up, and it takes the one at 15750 to ask for the third, at
    // 20000. With checks of 400 ms the repeat at 250 arrives while one runs, and only the check's
    // outcome decides whether it counts.
    const Case cases[] = {
        {"the check failed: the router's repeats start another, spaced",
         RepeatsOf(Nat(0, kNew), 10),
         {0, 1},
         "0:router 203.0.113.10 10000:router 203.0.113.10"},
        {"two checks failed: a third after the next repeat, spaced",
         RepeatsOf(Nat(0, kNew), 10),
         {0, 2},
         "0:router 203.0.113.10 10000:router 203.0.113.10 20000:router 203.0.113.10"},
        {"PCP: the same", RepeatsOf(Pcp(0), 10), {0, 1}, "0:change 127.0.0.1 10000:change 127.0.0.1"},
        {"a repeat during the check that then succeeds is nothing new",
         RepeatsOf(Nat(0, kNew), 10),
         {400, 0},
         "0:router 203.0.113.10"},
        {"a repeat during the check that then fails starts the next",
         RepeatsOf(Nat(0, kNew), 10),
         {400, 1},
         "0:router 203.0.113.10 10400:router 203.0.113.10"},
        {"no repeat after a failed check: nothing more", {Nat(0, kNew)}, {0, 1}, "0:router 203.0.113.10"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChecksOf(c.events, 200000, c.how), c.checks) << c.name;
}

TEST(CheckDecider, DropForgetsWhatWaitsButNotWhatIsKnown)
{
    const TimePoint zero{};
    CheckDecider decider;
    decider.NetworkChanged(zero);
    // The epochs used below keep step with the times passed in, 1000 at 0 s and 1030 at 30 s, so
    // no announcement looks like a router's restart.
    const auto announce = [](std::uint32_t address, std::uint32_t epoch) {
        return RouterAnnouncement{RouterAnnouncement::Kind::NatPmpAddress, epoch, address};
    };
    ASSERT_TRUE(decider.RouterAnnounced(zero, announce(kNew, 1000), kRouter));
    // The network change of the same moment has not settled yet, so it is the router's news that
    // makes a check due at once.
    ASSERT_TRUE(decider.TakeDue(zero));
    decider.CheckEnded(zero, true);
    decider.NetworkChanged(zero + 1s);
    EXPECT_TRUE(decider.RouterAnnounced(zero + 1s, announce(kOther, 1001), kRouter));
    decider.Drop();
    EXPECT_EQ(decider.Due(), std::nullopt);
    // 20 s is past both the settle time and the gap, so something that Drop had merely put off
    // would show up here.
    EXPECT_EQ(decider.TakeDue(zero + 20s), std::nullopt);
    // The announcement a check followed is still nothing new.
    EXPECT_FALSE(decider.RouterAnnounced(zero + 30s, announce(kNew, 1030), kRouter));
    EXPECT_TRUE(decider.RouterAnnounced(zero + 30s, announce(kOther + 1, 1030), kRouter));
}

} // namespace
