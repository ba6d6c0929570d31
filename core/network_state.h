#pragma once
// The machine's own network as far as a check cares, kept up from the
// kernel's routing messages: its IPv4 addresses other than loopback, and the
// main table's default routes, whose best gateway is the router.

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "core/netlink_messages.h"

class NetworkState {
public:
    // Takes an address or default-route item; true when it changed what the
    // network looks like: an address that appeared or went, a default route
    // added, replaced or removed. A baseline item (the answer to a request
    // for the whole table) is taken without counting as a change; the
    // kernel telling an address again (a renewed lease) is no change either.
    bool Apply(const NetlinkItem& item, bool baseline);

    // Forgets everything, before the tables are asked for afresh.
    void Clear();

    // The gateway of the default route with the lowest metric; nothing
    // without a default route, or when that route has no gateway (a
    // point-to-point link: this machine is the router then).
    std::optional<std::uint32_t> Gateway() const;

private:
    struct Address {
        std::int32_t interfaceIndex;
        std::uint32_t address;
        std::uint8_t prefixLength;
        auto Key() const { return std::tie(interfaceIndex, address, prefixLength); }
    };
    struct Route {
        std::uint32_t gateway;
        std::int32_t interfaceIndex;
        std::uint32_t priority;
        auto Key() const { return std::tie(gateway, interfaceIndex, priority); }
    };
    bool ApplyAddress(const NetlinkItem& item);
    bool ApplyRoute(const NetlinkItem& item);

    std::vector<Address> m_addresses;
    std::vector<Route> m_routes;
};
