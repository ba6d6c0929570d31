/*
 * Decodes the two announcement formats a router may send and judges whether its clock ran on
 * between two of them. ReadRouterAnnouncement tells the formats apart by size and leading bytes
 * and yields the epoch; EpochContinues compares two epochs with the time between them. Neither
 * keeps state, so the previous epoch has to come from the caller.
 */
#include "core/router_announcement.h"

#include <algorithm>

namespace {

constexpr std::size_t kNatPmpSize = 12;
constexpr std::uint8_t kNatPmpVersion = 0;
constexpr std::uint8_t kNatPmpAddressResponse = 128;
constexpr std::size_t kPcpHeaderSize = 24;
constexpr std::size_t kPcpMaxSize = 1100;
constexpr std::uint8_t kPcpVersion = 2;
constexpr std::uint8_t kPcpAnnounceResponse = 0x80;

// Needs at + 3 to lie inside bytes; the size checks made before each call see to that.
std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16
        | static_cast<std::uint32_t>(bytes[at + 2]) << 8 | static_cast<std::uint32_t>(bytes[at + 3]);
}

} // namespace

std::optional<RouterAnnouncement> ReadRouterAnnouncement(std::span<const std::uint8_t> datagram)
{
    if (datagram.size() == kNatPmpSize && datagram[0] == kNatPmpVersion && datagram[1] == kNatPmpAddressResponse
        && datagram[2] == 0 && datagram[3] == 0) {
        return RouterAnnouncement{RouterAnnouncement::Kind::NatPmpAddress, BigEndian32(datagram, 4),
                                  BigEndian32(datagram, 8)};
    }
    // Byte 2 is reserved: a sender may set it, a receiver ignores it.
    if (datagram.size() >= kPcpHeaderSize && datagram.size() <= kPcpMaxSize && datagram.size() % 4 == 0
        && datagram[0] == kPcpVersion && datagram[1] == kPcpAnnounceResponse && datagram[3] == 0) {
        return RouterAnnouncement{RouterAnnouncement::Kind::PcpAnnounce, BigEndian32(datagram, 8), std::nullopt};
    }
    return std::nullopt;
}

bool EpochContinues(std::uint32_t previousEpoch, std::chrono::milliseconds elapsed, std::uint32_t epoch)
{
    constexpr std::int64_t kSlackMs = 2000;
    const std::int64_t server = (static_cast<std::int64_t>(epoch) - static_cast<std::int64_t>(previousEpoch)) * 1000;
    // Any wait beyond a few years tells as much as one of a few years.
    const std::int64_t client = std::clamp<std::int64_t>(elapsed.count(), 0, std::int64_t{1} << 40);
    // A second back is rounding: the router counts whole seconds.
    if (server < -1000)
        return false;
    // With 160 s elapsed, an epoch gain of 148 to 172 s passes: 148 + 2 just reaches 160 - 10,
    // while 173 less its sixteenth is already above 162.
    return client + kSlackMs >= server - server / 16 && server + kSlackMs >= client - client / 16;
}
