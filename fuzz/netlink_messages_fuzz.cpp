// Whatever bytes a netlink read could hand over: the reader stays inside
// them, reports no loopback address, and what it reports keeps the
// network's state and the tables the watch keeps sound, taken as news or as
// the answer to a request.

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "core/netlink_messages.h"
#include "core/netlink_tables.h"
#include "core/network_state.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: answer or news; the rest, the messages.
    const bool answer = (data[0] & 1) != 0;
    const std::vector<NetlinkItem> items = ReadNetlinkMessages({data + 1, size - 1});
    // Each message is at least a header of 16 bytes and gives at most two items.
    FUZZ_CHECK(items.size() <= 2 * ((size - 1) / 16));

    // The same items through the tables the watch keeps, a dump asked for
    // first: whatever they say, an answer changes nothing and the router is
    // always a gateway some route named.
    NetlinkTables tables;
    tables.AskAgain();
    std::set<std::uint32_t> gateways;
    for (const NetlinkItem& item : items) {
        if (item.kind == NetlinkItem::Kind::DefaultRouteAdded && item.address != 0)
            gateways.insert(item.address);
        const NetlinkTables::Outcome outcome = tables.Take({item}, answer);
        FUZZ_CHECK(!(answer && outcome.changed));
        if (const std::optional<std::uint32_t> gateway = tables.Gateway())
            FUZZ_CHECK(gateways.count(*gateway) == 1);
    }
    gateways.clear();

    NetworkState state;
    for (const NetlinkItem& item : items) {
        switch (item.kind) {
        case NetlinkItem::Kind::AddressAdded:
        case NetlinkItem::Kind::AddressRemoved: FUZZ_CHECK(item.address >> 24 != 127); break;
        case NetlinkItem::Kind::DefaultRouteAdded:
            if (item.address != 0)
                gateways.insert(item.address);
            break;
        case NetlinkItem::Kind::Error: FUZZ_CHECK(item.error > 0); break;
        default: break;
        }
        const bool changed = state.Apply(item, answer);
        FUZZ_CHECK(!(answer && changed));
        // The router is always a gateway some route named.
        if (const std::optional<std::uint32_t> gateway = state.Gateway())
            FUZZ_CHECK(gateways.count(*gateway) == 1);
    }
    return 0;
}
