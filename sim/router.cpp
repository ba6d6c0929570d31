/*
 * Builds the two gateway announcements byte by byte and sends a datagram over IPv4 UDP. The
 * builders start from a zeroed buffer and set just the fields that differ from zero, sharing one
 * helper for network byte order. SendDatagram takes the finished bytes as they are.
 */
#include "sim/router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

void PutBigEndian32(Datagram& bytes, std::size_t at, std::uint32_t value)
{
    // The highest byte goes first: 0x01020304 at offset 4 puts 01 in byte 4 and 04 in byte 7.
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

} // namespace

Datagram NatPmpAnnouncement(std::uint32_t epochSeconds, const std::string& address)
{
    Datagram bytes(12, 0);
    bytes[1] = 128;
    PutBigEndian32(bytes, 4, epochSeconds);
    in_addr parsed{};
    ::inet_pton(AF_INET, address.c_str(), &parsed);
    // s_addr is already in network order, so it is turned to host order before the helper writes
    // it back big-endian.
    PutBigEndian32(bytes, 8, ntohl(parsed.s_addr));
    return bytes;
}

Datagram PcpAnnounce(std::uint32_t epochSeconds)
{
    Datagram bytes(24, 0);
    bytes[0] = 2;
    bytes[1] = 0x80;
    PutBigEndian32(bytes, 8, epochSeconds);
    return bytes;
}

bool SendDatagram(const std::string& from, const std::string& to, std::uint16_t port, const Datagram& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in source{};
    source.sin_family = AF_INET;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    // The source port stays 0, so bind picks a free one.
    bool sent = ::inet_pton(AF_INET, from.c_str(), &source.sin_addr) == 1
        && ::inet_pton(AF_INET, to.c_str(), &target.sin_addr) == 1
        && ::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0;
    if (sent && IN_MULTICAST(ntohl(target.sin_addr.s_addr))) {
        const unsigned char loop = 1;
        sent = ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &source.sin_addr, sizeof source.sin_addr) == 0
            && ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0;
    }
    sent = sent
        && ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target)
            == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    return sent;
}

} // namespace sim
