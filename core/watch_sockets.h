#pragma once
// The two sockets the program listens on between checks: one the kernel
// tells of IPv4 address and route changes (rtnetlink), and the UDP port the
// router announces its public address to (224.0.0.1:5350). Both are non-blocking: whoever
// waits on them (a poll loop, an event loop) reads them when they are ready.

#include <cstdint>
#include <vector>

#include "core/file_descriptor.h"
#include "core/netlink_messages.h"

class NetlinkWatchSocket {
public:
    // Opened and subscribed to the IPv4 address and route groups.
    NetlinkWatchSocket();

    int Fd() const { return m_fd.Get(); } // -1 when it could not be opened
    int Error() const { return m_error; }

    // Asks for the whole IPv4 address table, or the route table; the answer
    // comes through Read, ending with a DumpDone item.
    bool RequestAddresses();
    bool RequestRoutes();

    struct Reading {
        std::vector<NetlinkItem> items;
        bool answer = false;  // the items answer a request; otherwise they are news
        bool overrun = false; // news were lost for want of room: the tables must be asked again
    };
    // What one message of the kernel holds; nothing (no items) once none waits.
    Reading Read();

private:
    bool Request(std::uint16_t type);

    FileDescriptor m_fd;
    int m_error = 0;
    std::uint32_t m_sequence = 0;
};

class AnnouncementSocket {
public:
    // Joined to the all-hosts group the announcements go to and bound to
    // the group's address, so that it takes nothing sent to this machine
    // alone; where the group cannot be joined (no route for multicast yet,
    // no network at start), bound to every address instead, taking unicast
    // meanwhile. Either way shared (SO_REUSEADDR) with other copies of the
    // program on this machine.
    explicit AnnouncementSocket(std::uint16_t port);

    int Fd() const { return m_fd.Get(); } // -1 when it could not be opened or bound
    int Error() const { return m_error; }
    // Bound to the group's address (and joined).
    bool OnGroup() const { return m_onGroup; }

    struct Datagram {
        std::uint32_t source = 0; // first part in the highest byte
        std::vector<std::uint8_t> bytes;
    };
    // The datagrams waiting, at most kMaxPerRead: a flood cannot hold up
    // whoever reads them.
    static constexpr int kMaxPerRead = 64;
    std::vector<Datagram> Read();

private:
    FileDescriptor m_fd;
    int m_error = 0;
    bool m_onGroup = false;
};
