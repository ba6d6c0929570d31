// When the network's and the router's news start a check: the settling of a
// burst, the spacing of checks, and what the router says that is nothing new.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/check_decider.h"

namespace {

using namespace std::chrono_literals;
using TimePoint = CheckDecider::TimePoint;

constexpr std::uint32_t kRouter = 0x7F000001;   // 127.0.0.1
constexpr std::uint32_t kNew = 0xCB00710A;      // 203.0.113.10
constexpr std::uint32_t kOther = 0xCB00710B;    // 203.0.113.11
constexpr const char* kChecked = "203.0.113.7"; // what the check page said

// One thing that happens at a moment (in ms from the start).
struct Event {
    enum class What { Network, NatPmp, Pcp, Checked } what;
    int atMs;
    std::uint32_t address = 0;
};

Event Net(int atMs) { return {Event::What::Network, atMs}; }
Event Nat(int atMs, std::uint32_t address) { return {Event::What::NatPmp, atMs, address}; }
Event Pcp(int atMs) { return {Event::What::Pcp, atMs}; }
Event Checked(int atMs, std::uint32_t address) { return {Event::What::Checked, atMs, address}; }

// The checks the events start, as "at:cause", with the decider asked at
// every millisecond in between as a front-end waking at Due() would find it.
std::string ChecksOf(const std::vector<Event>& events, int untilMs)
{
    const TimePoint zero{};
    CheckDecider decider;
    decider.AddressChecked(kChecked);
    std::string out;
    std::size_t next = 0;
    for (int ms = 0; ms <= untilMs; ++ms) {
        const TimePoint now = zero + std::chrono::milliseconds(ms);
        for (; next < events.size() && events[next].atMs == ms; ++next) {
            const Event& event = events[next];
            switch (event.what) {
            case Event::What::Network: decider.NetworkChanged(now); break;
            case Event::What::NatPmp: decider.RouterAnnounced(now, event.address, kRouter); break;
            case Event::What::Pcp: decider.RouterAnnounced(now, std::nullopt, kRouter); break;
            case Event::What::Checked:
                decider.AddressChecked(Text::format("%u.%u.%u.%u", event.address >> 24, (event.address >> 16) & 0xFF,
                                                    (event.address >> 8) & 0xFF, event.address & 0xFF));
                break;
            }
        }
        const std::optional<TimePoint> due = decider.Due();
        if (!due || *due > now) {
            EXPECT_EQ(decider.TakeDue(now), std::nullopt) << ms;
            continue;
        }
        const std::optional<CheckCause> cause = decider.TakeDue(now);
        if (!cause) {
            ADD_FAILURE() << "due at " << ms << " but nothing taken";
            continue;
        }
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

TEST(CheckDecider, TurnsBurstsIntoSettledAndSpacedChecks)
{
    struct Case {
        const char* name;
        std::vector<Event> events;
        int untilMs;
        std::string checks;
    };
    std::vector<Event> tenInASecond;
    for (int i = 0; i < 10; ++i)
        tenInASecond.push_back(Net(i * 100));
    std::vector<Event> fiftyAnnouncements;
    for (int i = 0; i < 50; ++i)
        fiftyAnnouncements.push_back(Nat(i * 20, kNew + static_cast<std::uint32_t>(i % 2)));
    std::vector<Event> flapping;
    for (int i = 0; i < 30; ++i)
        flapping.push_back(Net(i * 1500));
    std::vector<Event> neverSettling;
    for (int i = 0; i < 16; ++i)
        neverSettling.push_back(Net(i * 500));
    const Case cases[] = {
        {"one network change, checked once it settled", {Net(0)}, 5000, "1000:net"},
        {"ten changes in a second: one check a settle after the last", tenInASecond, 15000, "1900:net"},
        {"a new address from the router: at once", {Nat(5, kNew)}, 5000, "5:router 203.0.113.10"},
        {"PCP's announcement names the router", {Pcp(5)}, 5000, "5:change 127.0.0.1"},
        {"the address the check page gave is nothing new", {Nat(5, 0xCB007107)}, 5000, ""},
        {"the router without a public address is nothing new", {Nat(5, 0)}, 5000, ""},
        {"repeats of an announcement are nothing new",
         {Nat(5, kNew), Nat(255, kNew), Nat(755, kNew)},
         20000,
         "5:router 203.0.113.10"},
        {"the page agreeing, then the router back at the old address",
         {Nat(0, kNew), Checked(300, kNew), Nat(12000, 0xCB007107)},
         30000,
         "0:router 203.0.113.10 12000:router 203.0.113.7"},
        {"fifty announcements in a second: one check in ten seconds", fiftyAnnouncements, 25000,
         "0:router 203.0.113.10 10000:router 203.0.113.11"},
        {"a flapping link: at most one check in ten seconds", flapping, 60000,
         "1000:net 11500:net 22000:net 32500:net 43000:net 53000:net"},
        {"changes faster than they settle: one check once they stop", neverSettling, 20000, "8500:net"},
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

TEST(CheckDecider, DropForgetsWhatWaitsButNotWhatIsKnown)
{
    const TimePoint zero{};
    CheckDecider decider;
    decider.NetworkChanged(zero);
    EXPECT_TRUE(decider.RouterAnnounced(zero, kNew, kRouter));
    decider.Drop();
    EXPECT_EQ(decider.Due(), std::nullopt);
    EXPECT_EQ(decider.TakeDue(zero + 20s), std::nullopt);
    // The announcement already heard is still nothing new.
    EXPECT_FALSE(decider.RouterAnnounced(zero + 30s, kNew, kRouter));
    EXPECT_TRUE(decider.RouterAnnounced(zero + 30s, kOther, kRouter));
}

} // namespace
