// The machine's network as the watch keeps it: what counts as a change, and
// which gateway is the router.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/network_state.h"

namespace {

using Kind = NetlinkItem::Kind;

// The first octet sits in the highest byte, whatever the machine's own byte order: 0xC0A80105
// reads C0.A8.01.05, which is 192.168.1.5.
constexpr std::uint32_t kLan = 0xC0A80105;    // 192.168.1.5
constexpr std::uint32_t kWifi = 0xC0A80205;   // 192.168.2.5
constexpr std::uint32_t kRouter = 0xC0A80101; // 192.168.1.1
constexpr std::uint32_t kVpn = 0x0A080001;    // 10.8.0.1

// The defaults let a case name only what it varies. Two calls that differ in address, interface or
// prefix stand for different addresses, so a removal has to repeat the values its addition used.
NetlinkItem Addr(Kind kind, std::uint32_t address, std::int32_t interfaceIndex = 2, std::uint8_t prefix = 24)
{
    NetlinkItem item;
    item.kind = kind;
    item.address = address;
    item.interfaceIndex = interfaceIndex;
    item.prefixLength = prefix;
    return item;
}

// Priority is the route's metric, where the lowest wins. Left at 0 it beats any other metric in
// these cases.
NetlinkItem Route(Kind kind, std::uint32_t gateway, std::uint32_t priority = 0, std::int32_t interfaceIndex = 2,
                  bool replaces = false)
{
    NetlinkItem item;
    item.kind = kind;
    // A route carries its gateway in the same field an address item uses for the address; 0 stands
    // for a route without a gateway.
    item.address = gateway;
    item.priority = priority;
    item.interfaceIndex = interfaceIndex;
    item.replaces = replaces;
    return item;
}

struct Step {
    NetlinkItem item;
    // True for an item that was already in the tables at the start: it is remembered, but Apply
    // reports no change.
    bool baseline;
    bool changed;
    // Empty both when there is no default route and when the winning one has no gateway.
    std::optional<std::uint32_t> gateway; // after the step
};

TEST(NetworkState, CountsWhatAppearsOrGoesAndKnowsTheGateway)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Changed and gateway are judged apart: a second route of metric 100 counts as a change though
    // the older one still names the router. In the replacing case the routes lie on interfaces 2
    // and 9; removing the newer leaves no gateway, which shows the older was dropped and not
    // merely hidden. In the case without a gateway, metric 0 beats 100, so the answer stays empty
    // although kRouter is known.
    const Case cases[] = {
        {"an address appears, is told again, goes",
         {{Addr(Kind::AddressAdded, kLan), false, true, std::nullopt},
          {Addr(Kind::AddressAdded, kLan), false, false, std::nullopt},
          {Addr(Kind::AddressRemoved, kLan), false, true, std::nullopt}}},
        {"the same address with another prefix or on another interface is another",
         {{Addr(Kind::AddressAdded, kLan), false, true, std::nullopt},
          {Addr(Kind::AddressAdded, kLan, 2, 16), false, true, std::nullopt},
          {Addr(Kind::AddressAdded, kLan, 3), false, true, std::nullopt}}},
        {"an address never seen that goes still went",
         {{Addr(Kind::AddressRemoved, kWifi), false, true, std::nullopt}}},
        {"what the tables held at the start is no change",
         {{Addr(Kind::AddressAdded, kLan), true, false, std::nullopt},
          {Route(Kind::DefaultRouteAdded, kRouter, 100), true, false, kRouter},
          {Addr(Kind::AddressAdded, kLan), false, false, kRouter},
          {Route(Kind::DefaultRouteAdded, kRouter, 100), false, false, kRouter},
          {Route(Kind::DefaultRouteRemoved, kRouter, 100), false, true, std::nullopt}}},
        {"the default route with the lowest metric names the router",
         {{Route(Kind::DefaultRouteAdded, kRouter, 600, 3), false, true, kRouter},
          {Route(Kind::DefaultRouteAdded, kVpn, 50, 9), false, true, kVpn},
          {Route(Kind::DefaultRouteRemoved, kVpn, 50, 9), false, true, kRouter}}},
        {"of two with the same metric, the older",
         {{Route(Kind::DefaultRouteAdded, kRouter, 100, 2), false, true, kRouter},
          {Route(Kind::DefaultRouteAdded, kVpn, 100, 9), false, true, kRouter}}},
        {"a replacing route takes the place of those of its metric",
         {{Route(Kind::DefaultRouteAdded, kRouter, 100, 2), false, true, kRouter},
          {Route(Kind::DefaultRouteAdded, kVpn, 100, 9, true), false, true, kVpn},
          {Route(Kind::DefaultRouteRemoved, kVpn, 100, 9), false, true, std::nullopt}}},
        {"a default route without a gateway: this machine is the router",
         {{Route(Kind::DefaultRouteAdded, 0, 0, 7), false, true, std::nullopt},
          {Route(Kind::DefaultRouteAdded, kRouter, 100), false, true, std::nullopt}}},
        {"the end of an answer or a refusal changes nothing",
         {{Route(Kind::DefaultRouteAdded, kRouter), false, true, kRouter},
          {NetlinkItem{.kind = Kind::DumpDone}, false, false, kRouter},
          {NetlinkItem{.kind = Kind::Error, .error = 16}, false, false, kRouter}}},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty state, while its steps build on one another.
        NetworkState state;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Apply has to run before Gateway is asked, as the expected gateway is the one after
            // the step.
            EXPECT_EQ(state.Apply(step.item, step.baseline), step.changed) << c.name << ", step " << i;
            EXPECT_EQ(state.Gateway(), step.gateway) << c.name << ", step " << i;
        }
    }
}

TEST(NetworkState, ClearForgetsEverythingSoThatTheTablesCanBeAskedAfresh)
{
    NetworkState state;
    state.Apply(Addr(Kind::AddressAdded, kLan), true);
    state.Apply(Route(Kind::DefaultRouteAdded, kRouter), true);
    state.Clear();
    EXPECT_EQ(state.Gateway(), std::nullopt);
    // Had the address survived Clear, this would be a repeat and return false.
    EXPECT_TRUE(state.Apply(Addr(Kind::AddressAdded, kLan), false));
}

} // namespace
