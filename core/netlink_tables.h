#pragma once
// The kernel's address and route tables as the watch follows them: asked
// for whole (a dump of the addresses, then one of the routes) at the start
// and whenever news were lost or a dump came out broken, kept up by the news
// in between. The kernel runs one dump a socket at a time and refuses a
// second (EBUSY), so a new one waits for the running one to end; and the
// tables in force stay whole until the new dump is, so that nothing seems
// to change, and the router is not lost, while one runs. Pure: the caller
// sends what is asked for and hands over what it reads.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/netlink_messages.h"
#include "core/network_state.h"

class NetlinkTables {
public:
    enum class Request { None, Addresses, Routes };

    // The tables are to be asked for afresh: the request to send now;
    // None while a dump runs, which then asks again once it has ended.
    Request AskAgain();
    // The request just asked for could not be sent: it is over.
    void RequestFailed();

    struct Outcome {
        bool changed = false;            // the network changed (news, never an answer)
        Request request = Request::None; // to send now
    };
    // The items of one message; answer: it answers a request (a dump, an
    // error), otherwise it is news.
    Outcome Take(const std::vector<NetlinkItem>& items, bool answer);

    // Forgets everything (the watch was switched off).
    void Clear();

    // The router by the tables in force.
    std::optional<std::uint32_t> Gateway() const { return m_inForce.Gateway(); }
    // A dump is asked for or running.
    bool Dumping() const { return m_running != Request::None; }

private:
    NetworkState m_inForce;
    std::optional<NetworkState> m_next; // the tables the running dump builds
    Request m_running = Request::None;
    bool m_askAgain = false;
};
