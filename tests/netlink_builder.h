/*
 * Builds rtnetlink messages in memory. Message does the layout: it leaves room for the header,
 * appends the fixed body and the attributes, and writes the header once the length is known.
 * AddressMessage, RouteMessage, Done and ErrorMessage fill in a body and hand it to Message, and
 * Joined puts finished messages one behind the other, as a single read may deliver them. Payloads
 * come from Address or Number, which differ in byte order.
 */
#pragma once
// rtnetlink messages as the kernel sends them, built byte by byte for the
// tests of what reads them.

#include <cstdint>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace netlink_test {

using Bytes = std::vector<std::uint8_t>;

// Holds the bare payload; Message adds the rtattr header and the padding.
struct Attribute {
    std::uint16_t type;
    Bytes payload;
};

// An address as an attribute's payload: network order.
inline Bytes Address(std::uint32_t address)
{
    // Shifting gives the same bytes on any host: 0xCB007107 becomes CB 00 71 07, which is
    // 203.0.113.7.
    return {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address)};
}

// A number as an attribute's payload: host order.
inline Bytes Number(std::uint32_t number)
{
    Bytes bytes(4);
    std::memcpy(bytes.data(), &number, 4);
    return bytes;
}

// Netlink aligns headers and attributes to 4 bytes: 5 bytes grow to 8, while 8 stay 8.
inline void Pad(Bytes& bytes)
{
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
}

// Grown by resize and memcpy rather than insert of a pointer range: GCC 12's
// Release build sees a false array bound in the inlined insert (bug 107852).
template <typename Plain> void Append(Bytes& bytes, const Plain& value)
{
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename Body> Bytes Message(std::uint16_t type, std::uint16_t flags, std::uint32_t sequence,
                                       const Body& body, const std::vector<Attribute>& attributes = {})
{
    Bytes bytes(sizeof(nlmsghdr));
    Append(bytes, body);
    Pad(bytes);
    for (const Attribute& attribute : attributes) {
        rtattr header{};
        // The length counts header and payload but not the padding behind them: a 5-byte payload
        // gives 9 and takes up 12.
        header.rta_len = static_cast<unsigned short>(sizeof(rtattr) + attribute.payload.size());
        header.rta_type = attribute.type;
        Append(bytes, header);
        bytes.insert(bytes.end(), attribute.payload.begin(), attribute.payload.end());
        Pad(bytes);
    }
    nlmsghdr header{};
    // Taken after the last Pad, so the length is a multiple of 4 and Joined needs no padding
    // between messages.
    header.nlmsg_len = static_cast<std::uint32_t>(bytes.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

inline Bytes AddressMessage(std::uint16_t type, int family, std::uint8_t prefix, std::uint32_t index,
                            const std::vector<Attribute>& attributes, std::uint32_t sequence = 0)
{
    ifaddrmsg body{};
    body.ifa_family = static_cast<std::uint8_t>(family);
    body.ifa_prefixlen = prefix;
    body.ifa_index = index;
    return Message(type, 0, sequence, body, attributes);
}

// Left as it is, this describes an IPv4 default route: a destination length of 0 in the main
// table.
struct RouteShape {
    int family = AF_INET;
    std::uint8_t dstLength = 0;
    std::uint8_t table = RT_TABLE_MAIN;
    std::uint8_t type = RTN_UNICAST;
    std::uint16_t flags = 0;
};

inline Bytes RouteMessage(std::uint16_t type, const RouteShape& shape, const std::vector<Attribute>& attributes,
                          std::uint32_t sequence = 0)
{
    rtmsg body{};
    body.rtm_family = static_cast<std::uint8_t>(shape.family);
    body.rtm_dst_len = shape.dstLength;
    body.rtm_table = shape.table;
    body.rtm_type = shape.type;
    return Message(type, shape.flags, sequence, body, attributes);
}

inline Bytes Done(std::uint32_t sequence) { return Message(NLMSG_DONE, NLM_F_MULTI, sequence, 0); }

// The error goes in unchanged, so a caller passes the negative errno the kernel would send; 0 is
// an acknowledgement.
inline Bytes ErrorMessage(std::uint32_t sequence, int error)
{
    nlmsgerr body{};
    body.error = error;
    return Message(NLMSG_ERROR, 0, sequence, body);
}

inline Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace netlink_test
