#include "core/watch_sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "core/router_announcement.h"

NetlinkWatchSocket::NetlinkWatchSocket()
{
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd.Valid()) {
        m_error = errno;
        return;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_error = errno;
        return;
    }
    m_fd = std::move(fd);
}

bool NetlinkWatchSocket::RequestAddresses() { return Request(RTM_GETADDR); }

bool NetlinkWatchSocket::RequestRoutes() { return Request(RTM_GETROUTE); }

bool NetlinkWatchSocket::Request(std::uint16_t type)
{
    if (!m_fd.Valid())
        return false;
    // Both requests take the same header: the family, then nothing asked of
    // the rest of the address or route message.
    struct {
        nlmsghdr header;
        rtmsg body;
    } request{};
    static_assert(sizeof(rtmsg) >= sizeof(ifaddrmsg));
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_sequence;
    request.body.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(m_fd.Get(), &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel)
        == static_cast<ssize_t>(sizeof request);
}

NetlinkWatchSocket::Reading NetlinkWatchSocket::Read()
{
    Reading reading;
    if (!m_fd.Valid())
        return reading;
    // The kernel sends at most a page per message, and a dump's parts at
    // most 32 KiB.
    std::uint8_t buffer[32768];
    sockaddr_nl from{};
    iovec part{buffer, sizeof buffer};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    for (;;) {
        const ssize_t n = ::recvmsg(m_fd.Get(), &message, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reading.overrun = errno == ENOBUFS;
            return reading;
        }
        // Only the kernel speaks here; a message from another process is dropped.
        if (from.nl_pid != 0 || (message.msg_flags & MSG_TRUNC) != 0) {
            reading.overrun = (message.msg_flags & MSG_TRUNC) != 0;
            return reading;
        }
        reading.items = ReadNetlinkMessages({buffer, static_cast<std::size_t>(n)});
        // News go to a group; the answers to this socket's requests to it alone.
        reading.answer = from.nl_groups == 0;
        return reading;
    }
}

AnnouncementSocket::AnnouncementSocket(std::uint16_t port)
{
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        m_error = errno;
        return;
    }
    const int on = 1;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        m_error = errno;
        return;
    }
    // Membership belongs to the socket, bound or not: joined first, the
    // socket is bound where the join says it can be.
    ip_mreqn group{};
    group.imr_multiaddr.s_addr = htonl(kAllHostsGroup);
    group.imr_address.s_addr = htonl(INADDR_ANY);
    const bool joined = ::setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) == 0;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(joined ? kAllHostsGroup : INADDR_ANY);
    if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_error = errno;
        return;
    }
    m_fd = std::move(fd);
    m_onGroup = joined;
}

std::vector<AnnouncementSocket::Datagram> AnnouncementSocket::Read()
{
    std::vector<Datagram> datagrams;
    if (!m_fd.Valid())
        return datagrams;
    // One byte more than PCP's largest message: a longer datagram keeps a
    // size no announcement has.
    std::uint8_t buffer[1101];
    while (datagrams.size() < static_cast<std::size_t>(kMaxPerRead)) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n
            = ::recvfrom(m_fd.Get(), buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        const std::size_t size = static_cast<std::size_t>(n);
        const std::size_t kept = std::min(size, sizeof buffer);
        datagrams.push_back({ntohl(from.sin_addr.s_addr), std::vector<std::uint8_t>(buffer, buffer + kept)});
    }
    return datagrams;
}
