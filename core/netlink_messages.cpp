/*
 * Turns the raw bytes of one netlink read into a flat list of items. ReadNetlinkMessages steps
 * from header to header, cuts out each body by the length its header gives, and hands address and
 * route messages to ReadAddress and ReadRoute, which walk the attributes behind the fixed part and
 * append at most one item each. Every length is checked against the bytes left before it is used,
 * so a cut-off buffer ends the reading early while the items found so far are kept.
 */
#include "core/netlink_messages.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>

namespace {

// Messages and attributes start at multiples of 4, but their length fields leave the padding out:
// after a length of 21 the next one starts 24 bytes on, after 24 it follows at once.
constexpr std::size_t Align4(std::size_t size) { return (size + 3) & ~static_cast<std::size_t>(3); }

// Copies the value out rather than casting the pointer, as the buffer need not be aligned for T; T
// has to be trivially copyable.
template <typename T> std::optional<T> ReadAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // The order matters: with at past the end the unsigned subtraction would wrap to a huge number
    // and pass. That happens when the last length is unpadded: a run of 21 bytes leaves at on 24.
    if (at > bytes.size() || bytes.size() - at < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof(T));
    return value;
}

// An address attribute's four bytes in network order, as a number.
std::uint32_t AddressOf(std::span<const std::uint8_t> payload)
{
    // Needs four bytes, which both callers check. The bytes 192, 168, 1, 1 give 0xC0A80101
    // whatever the machine's byte order.
    return static_cast<std::uint32_t>(payload[0]) << 24 | static_cast<std::uint32_t>(payload[1]) << 16
        | static_cast<std::uint32_t>(payload[2]) << 8 | static_cast<std::uint32_t>(payload[3]);
}

// Calls take(type, payload) for each whole attribute of the run.
template <typename Take> void ForEachAttribute(std::span<const std::uint8_t> run, Take take)
{
    std::size_t at = 0;
    while (const std::optional<rtattr> attribute = ReadAt<rtattr>(run, at)) {
        const std::size_t length = attribute->rta_len;
        // A length of 0 would keep at where it is for good, and one below the header's size would
        // wrap the payload size beneath. ReadAt succeeded, so at lies within the run and the
        // subtraction here cannot wrap.
        if (length < sizeof(rtattr) || length > run.size() - at)
            return;
        take(attribute->rta_type, run.subspan(at + sizeof(rtattr), length - sizeof(rtattr)));
        at += Align4(length);
    }
}

void ReadAddress(const nlmsghdr& header, std::span<const std::uint8_t> body, std::vector<NetlinkItem>& items)
{
    const std::optional<ifaddrmsg> message = ReadAt<ifaddrmsg>(body, 0);
    if (!message || message->ifa_family != AF_INET)
        return;
    std::optional<std::uint32_t> local;
    std::optional<std::uint32_t> address;
    ForEachAttribute(body.subspan(std::min(body.size(), Align4(sizeof(ifaddrmsg)))),
                     [&](unsigned type, std::span<const std::uint8_t> payload) {
                         if (payload.size() != 4)
                             return;
                         if (type == IFA_LOCAL)
                             local = AddressOf(payload);
                         else if (type == IFA_ADDRESS)
                             address = AddressOf(payload);
                     });
    // On a point-to-point link IFA_ADDRESS is the peer's; IFA_LOCAL is always the own.
    const std::optional<std::uint32_t> own = local ? local : address;
    if (!own || *own >> 24 == 127)
        return;
    NetlinkItem item;
    item.kind = header.nlmsg_type == RTM_NEWADDR ? NetlinkItem::Kind::AddressAdded : NetlinkItem::Kind::AddressRemoved;
    item.interfaceIndex = static_cast<std::int32_t>(message->ifa_index);
    item.address = *own;
    item.prefixLength = message->ifa_prefixlen;
    item.sequence = header.nlmsg_seq;
    items.push_back(item);
}

void ReadRoute(const nlmsghdr& header, std::span<const std::uint8_t> body, std::vector<NetlinkItem>& items)
{
    const std::optional<rtmsg> message = ReadAt<rtmsg>(body, 0);
    // A destination prefix of length 0 matches every address, which makes the route a default one.
    // Types other than unicast, such as blackhole or unreachable, lead to no router.
    if (!message || message->rtm_family != AF_INET || message->rtm_dst_len != 0 || message->rtm_type != RTN_UNICAST)
        return;
    // The header's field has one byte only; RTA_TABLE carries the full number and overrides it. So
    // the table can be judged only after all attributes are read.
    std::uint32_t table = message->rtm_table;
    NetlinkItem item;
    ForEachAttribute(body.subspan(std::min(body.size(), Align4(sizeof(rtmsg)))),
                     [&](unsigned type, std::span<const std::uint8_t> payload) {
                         if (payload.size() != 4)
                             return;
                         std::uint32_t number = 0;
                         // Table, interface and metric come in the machine's own byte order, so
                         // they are copied as they are; only the gateway goes through AddressOf.
                         std::memcpy(&number, payload.data(), 4);
                         switch (type) {
                         case RTA_TABLE: table = number; break;
                         case RTA_GATEWAY: item.address = AddressOf(payload); break;
                         case RTA_OIF: item.interfaceIndex = static_cast<std::int32_t>(number); break;
                         case RTA_PRIORITY: item.priority = number; break;
                         default: break;
                         }
                     });
    if (table != RT_TABLE_MAIN)
        return;
    item.kind = header.nlmsg_type == RTM_NEWROUTE ? NetlinkItem::Kind::DefaultRouteAdded
                                                  : NetlinkItem::Kind::DefaultRouteRemoved;
    item.replaces = header.nlmsg_type == RTM_NEWROUTE && (header.nlmsg_flags & NLM_F_REPLACE) != 0;
    item.sequence = header.nlmsg_seq;
    items.push_back(item);
}

} // namespace

std::vector<NetlinkItem> ReadNetlinkMessages(std::span<const std::uint8_t> bytes)
{
    std::vector<NetlinkItem> items;
    std::size_t at = 0;
    while (const std::optional<nlmsghdr> header = ReadAt<nlmsghdr>(bytes, at)) {
        const std::size_t length = header->nlmsg_len;
        if (length < sizeof(nlmsghdr) || length > bytes.size() - at)
            break;
        const std::span<const std::uint8_t> body = bytes.subspan(at + sizeof(nlmsghdr), length - sizeof(nlmsghdr));
        // This item goes ahead of the message's own. If the flag sits on the message that ends the
        // routes' dump, NetlinkTables::Take must see it while the dump still counts as running, or
        // it would not ask again.
        if ((header->nlmsg_flags & NLM_F_DUMP_INTR) != 0)
            items.push_back({.kind = NetlinkItem::Kind::DumpInterrupted, .sequence = header->nlmsg_seq});
        switch (header->nlmsg_type) {
        case RTM_NEWADDR:
        case RTM_DELADDR: ReadAddress(*header, body, items); break;
        case RTM_NEWROUTE:
        case RTM_DELROUTE: ReadRoute(*header, body, items); break;
        case NLMSG_DONE: items.push_back({.kind = NetlinkItem::Kind::DumpDone, .sequence = header->nlmsg_seq}); break;
        case NLMSG_ERROR:
            // 0 acknowledges a request; a refusal carries a negative errno.
            if (const std::optional<nlmsgerr> error = ReadAt<nlmsgerr>(body, 0); error && error->error != 0) {
                const int code = error->error;
                // Turns the sign round: -16 becomes 16. INT_MIN has no positive counterpart and
                // negating it would overflow, so it becomes EPROTO, as does a positive code.
                items.push_back({.kind = NetlinkItem::Kind::Error,
                                 .sequence = header->nlmsg_seq,
                                 .error = code < 0 && code != INT_MIN ? -code : EPROTO});
            }
            break;
        default: break;
        }
        // Steps over skipped kinds too, so a message of no interest does not hide those behind it.
        at += Align4(length);
    }
    return items;
}
