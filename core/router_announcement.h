#pragma once
// What a router says on UDP port 5350 when its public address changes:
// NAT-PMP's address announcement (RFC 6886) or PCP's ANNOUNCE (RFC 6887).
// Anyone on the LAN can send anything to that port, so only a datagram of
// exactly the announced shape is taken.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

// The port both protocols announce to, multicast to 224.0.0.1.
inline constexpr std::uint16_t kAnnouncementPort = 5350;
// The all-hosts group the announcements go to, first part in the highest byte.
inline constexpr std::uint32_t kAllHostsGroup = 0xE0000001;

struct RouterAnnouncement {
    enum class Kind {
        NatPmpAddress, // the router's public address, as it is now
        PcpAnnounce,   // the PCP server restarted or lost its state: it names no address
    };
    Kind kind = Kind::NatPmpAddress;
    std::uint32_t epochSeconds = 0;
    // NAT-PMP's public address, first part in the highest byte.
    std::optional<std::uint32_t> address;
};

// NAT-PMP: exactly 12 bytes, version 0, opcode 128, result 0, the epoch and
// the address. PCP: version 2, the response bit with opcode 0 (ANNOUNCE),
// result 0, a whole number of 4-byte words from its 24-byte header up to
// PCP's 1100 bytes. Anything else is nothing.
std::optional<RouterAnnouncement> ReadRouterAnnouncement(std::span<const std::uint8_t> datagram);

// Whether an announcement's epoch carries on from one heard elapsed before
// it, as the router's clock ran on: the two clocks may differ by 2 seconds
// and a sixteenth (RFC 6887 §8.5, which NAT-PMP's rule of RFC 6886 §3.6
// falls within). False when the router restarted or lost its state in
// between: its epoch went back, or ran off from this machine's time.
bool EpochContinues(std::uint32_t previousEpoch, std::chrono::milliseconds elapsed, std::uint32_t epoch);
