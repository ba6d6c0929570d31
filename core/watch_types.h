#pragma once
// What watching the network and the router reports to the rest of the
// program: why a check starts, what could not be watched, what is watched.

#include <cstdint>
#include <optional>

#include "core/text.h"

struct CheckCause {
    enum class Kind {
        NetworkChange, // this machine's addresses or default route changed
        RouterSignal,  // the router announced a (new) public address (NAT-PMP)
        RouterChange,  // the router announced a change (a restart, a new address) but named no address (PCP)
    };
    Kind kind = Kind::NetworkChange;
    // RouterSignal: the public address the router announced; RouterChange:
    // the router's own.
    Text address;
};

// A socket that could not be opened: the rest works without it.
struct WatchProblem {
    enum class Source {
        Network,    // the netlink socket: changes of this machine's network go unseen
        RouterPort, // the announcement port: the router's announcements go unheard
        // Neither netlink nor /proc/net/route shows the default gateway, and
        // <router> names none: nothing tells the router's datagrams from
        // anyone else's, so none is heard.
        RouterUnknown,
    };
    Source source = Source::Network;
    int error = 0; // the errno (RouterUnknown: why /proc/net/route could not be read)
};

// What is being watched, for a tooltip or a status line.
struct WatchedSources {
    bool network = false;
    bool router = false;
    std::optional<std::uint32_t> routerAddress; // the router named or the gateway, when known
    bool operator==(const WatchedSources&) const = default;
};
