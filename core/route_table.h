#pragma once
// The router where netlink cannot be had (a sandbox that leaves AF_NETLINK
// out): the default gateway as /proc/net/route shows the main table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The gateway of the default route with the lowest metric in the text of
// /proc/net/route (a header line, then a line a route: interface, then
// destination, gateway, flags, reference count, use, metric and mask, the
// addresses as the kernel holds them, in eight hexadecimal digits, the
// flags in four, the metric in decimal). Nothing without a
// default route that is up, when the best one has no gateway (a
// point-to-point link), or for a line the kernel would not write.
std::optional<std::uint32_t> DefaultGatewayOf(std::string_view routeTable);

// /proc/net/route read, at most its first 64 KiB.
struct RouteTableRead {
    std::optional<std::string> text; // nothing when it cannot be read (a sandbox that hides /proc/net)
    int error = 0;                   // then the errno
};
RouteTableRead ReadRouteTable();
