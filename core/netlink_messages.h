#pragma once
// The kernel's routing messages (rtnetlink) as far as a check cares: IPv4
// addresses other than loopback appearing or going, and the main table's
// default routes. A buffer as one read of a netlink socket gives it.

#include <cstdint>
#include <span>
#include <vector>

struct NetlinkItem {
    enum class Kind {
        AddressAdded, // also an address the kernel only tells again (a new lifetime)
        AddressRemoved,
        DefaultRouteAdded,
        DefaultRouteRemoved,
        DumpDone,        // the end of the answer to a request
        DumpInterrupted, // the answer is not whole: things changed while it was made
        Error,           // the kernel refused a request (error holds why)
    };
    Kind kind = Kind::AddressAdded;
    // An address's interface, or a route's outgoing interface (0 when not given).
    std::int32_t interfaceIndex = 0;
    // The address (its own, not its peer's), or the route's gateway (0 when
    // it has none); first part in the highest byte.
    std::uint32_t address = 0;
    std::uint8_t prefixLength = 0; // of an address
    std::uint32_t priority = 0;    // of a route: its metric
    bool replaces = false;         // a route that takes the place of one of the same metric
    // The request a message answers; news the kernel sends unasked carry
    // the number of whatever request caused them, or 0.
    std::uint32_t sequence = 0;
    int error = 0; // Error: the errno, positive
};

// Every item of interest in the messages, in their order. Messages of other
// kinds, families or tables are skipped; a message that runs past the
// buffer ends the reading there.
std::vector<NetlinkItem> ReadNetlinkMessages(std::span<const std::uint8_t> bytes);
