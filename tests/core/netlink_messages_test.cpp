// The kernel's routing messages as the watch reads them: which tell of an
// address or a default route, and which are passed over.

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "core/netlink_messages.h"
#include "tests/netlink_builder.h"

namespace {

using namespace netlink_test;
using Kind = NetlinkItem::Kind;

// Written with the first byte of the dotted address highest, which is also how the items carry
// them. Describe prints them as plain decimals: kLan shows as 3232235781.
constexpr std::uint32_t kLan = 0xC0A80105;     // 192.168.1.5
constexpr std::uint32_t kPeer = 0x0A000001;    // 10.0.0.1
constexpr std::uint32_t kGateway = 0xC0A80101; // 192.168.1.1

// Each item in a few characters: kind, interface, address, prefix or metric.
std::string Describe(const std::vector<NetlinkItem>& items)
{
    // Items are joined by single blanks in the order they were read, so one string comparison
    // checks their number, order and fields. The address of the first case reads
    // "+addr(2,3232235781/24)#7": interface 2, prefix 24, sequence 7.
    std::string out;
    for (const NetlinkItem& item : items) {
        if (!out.empty())
            out += " ";
        switch (item.kind) {
        case Kind::AddressAdded: out += "+addr"; break;
        case Kind::AddressRemoved: out += "-addr"; break;
        // A route that replaces one gets its own sign, because both arrive as the same kind and
        // differ only in the replaces flag.
        case Kind::DefaultRouteAdded: out += item.replaces ? "=route" : "+route"; break;
        case Kind::DefaultRouteRemoved: out += "-route"; break;
        case Kind::DumpDone: out += "done"; break;
        case Kind::DumpInterrupted: out += "interrupted"; break;
        // The number is the positive errno value: a refusal sent as -EBUSY is expected here as
        // EBUSY.
        case Kind::Error: out += "error" + std::to_string(item.error); break;
        }
        if (item.kind == Kind::AddressAdded || item.kind == Kind::AddressRemoved)
            out += "(" + std::to_string(item.interfaceIndex) + "," + std::to_string(item.address) + "/"
                + std::to_string(item.prefixLength) + ")";
        // For a route the address field holds the gateway, 0 if the message names none, and the
        // metric takes the place of the prefix length.
        if (item.kind == Kind::DefaultRouteAdded || item.kind == Kind::DefaultRouteRemoved)
            out += "(" + std::to_string(item.interfaceIndex) + "," + std::to_string(item.address) + ","
                + std::to_string(item.priority) + ")";
        // The sequence number ties an item to the request it answers. It is printed for every
        // kind, so a reader that lost it would fail each case that expects an item.
        out += "#" + std::to_string(item.sequence);
    }
    return out;
}

std::string N(std::uint32_t number) { return std::to_string(number); }

// Each case passes one buffer to ReadNetlinkMessages and compares the description of what comes
// back. An empty expected string means that the message yields no item at all, not even an error.
TEST(ReadNetlinkMessages, TellsOfAddressesAndDefaultRoutesAndPassesOverTheRest)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::string items;
    };
    // A well-formed message that several cases reuse. The broken buffers below are copies of it
    // with one thing spoiled, so an empty result can only come from that one change.
    const Bytes lanAdded = AddressMessage(RTM_NEWADDR, AF_INET, 24, 2, {{IFA_ADDRESS, Address(kLan)}}, 7);
    // Carries gateway, interface and metric, so the item has a value from each attribute. Other
    // route cases leave some out and expect 0 there.
    const Bytes defaultRoute = RouteMessage(
        RTM_NEWROUTE, {}, {{RTA_GATEWAY, Address(kGateway)}, {RTA_OIF, Number(2)}, {RTA_PRIORITY, Number(100)}});
    Bytes truncated = lanAdded;
    // The header still gives the full length, one byte more than the buffer now holds. Reading the
    // address anyway would run past the end.
    truncated.resize(truncated.size() - 1);
    Bytes lengthPastEnd = lanAdded;
    // The message length is the first field of nlmsghdr, so on a little-endian machine byte 0 is
    // its low byte. Adding 4 makes the header claim four bytes beyond the buffer.
    lengthPastEnd[0] = static_cast<std::uint8_t>(lengthPastEnd[0] + 4);
    Bytes attributePastEnd = lanAdded;
    // The two headers take 16 and 8 bytes, already a multiple of four, so the first attribute
    // starts right behind them without padding. The byte set here is the low one of its length and
    // now says 64.
    attributePastEnd[sizeof(nlmsghdr) + sizeof(ifaddrmsg)] = 0x40; // rta_len far beyond the message
    // Where two fields could answer, the cases fix which one wins. IFA_LOCAL goes before
    // IFA_ADDRESS, which on a point-to-point link names the other end. RTA_TABLE supplies the
    // table number when the header leaves it unspecified, as it must for 1000, which does not fit
    // the header's single byte; 254 is the main table. INT_MIN has no positive counterpart in an
    // int, so that refusal is expected as EPROTO instead of being negated. An interrupted dump
    // gives two items, the interruption first and then the end.
    const Case cases[] = {
        {"an address appears", lanAdded, "+addr(2," + N(kLan) + "/24)#7"},
        {"an address goes", AddressMessage(RTM_DELADDR, AF_INET, 24, 2, {{IFA_ADDRESS, Address(kLan)}}),
         "-addr(2," + N(kLan) + "/24)#0"},
        {"point-to-point: the local address, not the peer's",
         AddressMessage(RTM_NEWADDR, AF_INET, 32, 5, {{IFA_ADDRESS, Address(kPeer)}, {IFA_LOCAL, Address(kLan)}}),
         "+addr(5," + N(kLan) + "/32)#0"},
        {"loopback addresses are none", AddressMessage(RTM_NEWADDR, AF_INET, 8, 1, {{IFA_LOCAL, Address(0x7F000001)}}),
         ""},
        {"another loopback address", AddressMessage(RTM_NEWADDR, AF_INET, 8, 1, {{IFA_LOCAL, Address(0x7F0000FE)}}),
         ""},
        {"IPv6 addresses are none", AddressMessage(RTM_NEWADDR, AF_INET6, 64, 2, {{IFA_ADDRESS, Bytes(16, 0xFE)}}), ""},
        {"an address message without an address", AddressMessage(RTM_NEWADDR, AF_INET, 24, 2, {}), ""},
        {"an address attribute of the wrong size",
         AddressMessage(RTM_NEWADDR, AF_INET, 24, 2, {{IFA_ADDRESS, Bytes{1, 2, 3}}}), ""},
        {"a default route", defaultRoute, "+route(2," + N(kGateway) + ",100)#0"},
        {"a default route replacing one",
         RouteMessage(RTM_NEWROUTE, {.flags = NLM_F_REPLACE}, {{RTA_GATEWAY, Address(kGateway)}}),
         "=route(0," + N(kGateway) + ",0)#0"},
        {"a default route goes", RouteMessage(RTM_DELROUTE, {}, {{RTA_GATEWAY, Address(kGateway)}}),
         "-route(0," + N(kGateway) + ",0)#0"},
        {"a default route without a gateway", RouteMessage(RTM_NEWROUTE, {}, {{RTA_OIF, Number(9)}}),
         "+route(9,0,0)#0"},
        {"the table named in its attribute",
         RouteMessage(RTM_NEWROUTE, {.table = RT_TABLE_UNSPEC}, {{RTA_TABLE, Number(254)}}), "+route(0,0,0)#0"},
        {"another table by its attribute",
         RouteMessage(RTM_NEWROUTE, {.table = RT_TABLE_UNSPEC}, {{RTA_TABLE, Number(1000)}}), ""},
        {"the local table", RouteMessage(RTM_NEWROUTE, {.table = RT_TABLE_LOCAL}, {}), ""},
        {"a route that is not the default", RouteMessage(RTM_NEWROUTE, {.dstLength = 24}, {{RTA_DST, Address(kLan)}}),
         ""},
        {"an unreachable default", RouteMessage(RTM_NEWROUTE, {.type = RTN_UNREACHABLE}, {}), ""},
        {"an IPv6 default route", RouteMessage(RTM_NEWROUTE, {.family = AF_INET6}, {}), ""},
        {"the end of an answer", Done(3), "done#3"},
        {"a refusal", ErrorMessage(4, -EBUSY), "error" + N(EBUSY) + "#4"},
        {"an acknowledgement is nothing", ErrorMessage(4, 0), ""},
        {"a refusal with no errno's shape", ErrorMessage(4, INT_MIN), "error" + N(EPROTO) + "#4"},
        {"a link message is passed over", Message(RTM_NEWLINK, 0, 0, ifaddrmsg{}), ""},
        {"messages one after the other", Joined({lanAdded, defaultRoute, Done(7)}),
         "+addr(2," + N(kLan) + "/24)#7 +route(2," + N(kGateway) + ",100)#0 done#7"},
        {"an answer that changed while it was made", Message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 8, 0),
         "interrupted#8 done#8"},
        {"a message cut short", truncated, ""},
        {"a length running past the buffer", lengthPastEnd, ""},
        {"after a good message, a cut one", Joined({lanAdded, truncated}), "+addr(2," + N(kLan) + "/24)#7"},
        {"an attribute running past its message", attributePastEnd, ""},
        {"a length below the header's", Bytes{4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"nothing", Bytes{}, ""},
    };
    // The name goes into the failure message, since the buffers would say little to a reader.
    // EXPECT lets the remaining cases run after one has failed.
    for (const Case& c : cases)
        EXPECT_EQ(Describe(ReadNetlinkMessages(c.bytes)), c.items) << c.name;
}

} // namespace
