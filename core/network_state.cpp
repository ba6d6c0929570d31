/*
 * Keeps the lists of addresses and default routes that netlink items add to and take from. Apply
 * sorts an item to ApplyAddress or ApplyRoute, which update the list and tell whether that counts
 * as a change; Gateway then picks the router from the routes left.
 */
#include "core/network_state.h"

#include <algorithm>

bool NetworkState::Apply(const NetlinkItem& item, bool baseline)
{
    bool changed = false;
    switch (item.kind) {
    case NetlinkItem::Kind::AddressAdded:
    case NetlinkItem::Kind::AddressRemoved: changed = ApplyAddress(item); break;
    case NetlinkItem::Kind::DefaultRouteAdded:
    case NetlinkItem::Kind::DefaultRouteRemoved: changed = ApplyRoute(item); break;
    case NetlinkItem::Kind::DumpDone:
    case NetlinkItem::Kind::DumpInterrupted:
    case NetlinkItem::Kind::Error: break;
    }
    // The lists are updated either way; baseline only silences the result.
    return changed && !baseline;
}

bool NetworkState::ApplyAddress(const NetlinkItem& item)
{
    const Address address{item.interfaceIndex, item.address, item.prefixLength};
    // The prefix length is part of the key, so the same address with another prefix is an entry of
    // its own.
    const auto known = std::find_if(m_addresses.begin(), m_addresses.end(),
                                    [&](const Address& other) { return other.Key() == address.Key(); });
    if (item.kind == NetlinkItem::Kind::AddressAdded) {
        if (known != m_addresses.end())
            return false;
        m_addresses.push_back(address);
        return true;
    }
    // One that goes without having been seen still went.
    if (known != m_addresses.end())
        m_addresses.erase(known);
    return true;
}

bool NetworkState::ApplyRoute(const NetlinkItem& item)
{
    const Route route{item.address, item.interfaceIndex, item.priority};
    const auto same = [&](const Route& other) { return other.Key() == route.Key(); };
    if (item.kind == NetlinkItem::Kind::DefaultRouteRemoved) {
        const auto known = std::find_if(m_routes.begin(), m_routes.end(), same);
        if (known != m_routes.end())
            m_routes.erase(known);
        // True even when the route was not in the list, as with addresses.
        return true;
    }
    if (std::any_of(m_routes.begin(), m_routes.end(), same))
        return false;
    if (item.replaces) {
        // With routes at metrics 100 and 600, a replacing one at 100 drops the first and keeps the
        // second.
        std::erase_if(m_routes, [&](const Route& other) { return other.priority == route.priority; });
    }
    m_routes.push_back(route);
    return true;
}

void NetworkState::Clear()
{
    m_addresses.clear();
    m_routes.clear();
}

// min_element gives the first of equals, and ApplyRoute appends, so the order of m_routes settles
// ties: sorting the list otherwise could change the router.
std::optional<std::uint32_t> NetworkState::Gateway() const
{
    // Of routes with the same metric the kernel uses the one it has had longest.
    const auto best = std::min_element(m_routes.begin(), m_routes.end(),
                                       [](const Route& a, const Route& b) { return a.priority < b.priority; });
    if (best == m_routes.end() || best->gateway == 0)
        return std::nullopt;
    return best->gateway;
}
