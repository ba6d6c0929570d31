// The datagrams a router sends to port 5350, as the watch takes them or
// leaves them: only an announcement of exactly its protocol's shape counts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/router_announcement.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// NAT-PMP's public-address answer: version, opcode, result, epoch, address.
Bytes NatPmp(std::uint8_t version, std::uint8_t opcode, std::uint16_t result, std::uint32_t epoch,
             std::uint32_t address)
{
    // Twelve bytes, with numbers in network order. A result of 0x0100 becomes 01 00, which a
    // reader looking only at the low byte would take for success.
    return {version,
            opcode,
            static_cast<std::uint8_t>(result >> 8),
            static_cast<std::uint8_t>(result),
            static_cast<std::uint8_t>(epoch >> 24),
            static_cast<std::uint8_t>(epoch >> 16),
            static_cast<std::uint8_t>(epoch >> 8),
            static_cast<std::uint8_t>(epoch),
            static_cast<std::uint8_t>(address >> 24),
            static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(address)};
}

// PCP's response header (24 bytes) with size bytes in all.
Bytes Pcp(std::uint8_t version, std::uint8_t opcodeByte, std::uint8_t result, std::uint32_t epoch,
          std::size_t size = 24)
{
    // The size must be at least 12, since the epoch is written up to index 11; bytes not set below
    // stay 0.
    Bytes bytes(size, 0);
    bytes[0] = version;
    // The top bit marks an answer and the other seven are the opcode: 0x80 answers ANNOUNCE, 0x81
    // answers MAP, 0x00 is an ANNOUNCE request.
    bytes[1] = opcodeByte;
    // Index 2 is the reserved byte, so the result sits at 3.
    bytes[3] = result;
    bytes[4] = 0x00; // lifetime
    // Network order again: an epoch of 9 is written 00 00 00 09.
    bytes[8] = static_cast<std::uint8_t>(epoch >> 24);
    bytes[9] = static_cast<std::uint8_t>(epoch >> 16);
    bytes[10] = static_cast<std::uint8_t>(epoch >> 8);
    bytes[11] = static_cast<std::uint8_t>(epoch);
    return bytes;
}

constexpr std::uint32_t kNew = 0xCB00710A; // 203.0.113.10

TEST(ReadRouterAnnouncement, TakesOnlyAnAnnouncementOfItsProtocolsShape)
{
    struct Case {
        const char* name;
        Bytes datagram;
        // Empty when the datagram must be refused; epoch and address are then not compared.
        std::optional<RouterAnnouncement::Kind> kind;
        std::uint32_t epoch = 0;
        // Empty for PCP, whose announcement carries no address. An announced address of 0 is a
        // value and must not be mistaken for this.
        std::optional<std::uint32_t> address = std::nullopt;
    };
    // Thirteen bytes, one too many; the short case below drops two from its end to get eleven.
    Bytes natPmpLonger = NatPmp(0, 128, 0, 77, kNew);
    natPmpLonger.push_back(0);
    // A receiver ignores the reserved byte, so this one must still be taken.
    Bytes pcpReserved = Pcp(2, 0x80, 0, 9);
    pcpReserved[2] = 0xFF;
    // Each refused datagram departs from a valid one in a single respect where it can. For PCP
    // sizes, 1104 is a multiple of four and breaks only the upper limit of 1100, 26 breaks only
    // the multiple of four, and 20 is shorter than the 24-byte header. The last case has NAT-PMP's
    // length but PCP's version.
    const Case cases[] = {
        {"NAT-PMP address announcement", NatPmp(0, 128, 0, 77, kNew), RouterAnnouncement::Kind::NatPmpAddress, 77,
         kNew},
        {"NAT-PMP saying it has no address", NatPmp(0, 128, 0, 1, 0), RouterAnnouncement::Kind::NatPmpAddress, 1, 0},
        {"NAT-PMP with the largest epoch", NatPmp(0, 128, 0, 0xFFFFFFFF, kNew), RouterAnnouncement::Kind::NatPmpAddress,
         0xFFFFFFFF, kNew},
        {"NAT-PMP one byte short", Bytes(natPmpLonger.begin(), natPmpLonger.end() - 2), std::nullopt},
        {"NAT-PMP one byte over", natPmpLonger, std::nullopt},
        {"NAT-PMP version 1", NatPmp(1, 128, 0, 77, kNew), std::nullopt},
        {"NAT-PMP request, not an answer", NatPmp(0, 0, 0, 77, kNew), std::nullopt},
        {"NAT-PMP mapping answer", NatPmp(0, 129, 0, 77, kNew), std::nullopt},
        {"NAT-PMP with a failure result", NatPmp(0, 128, 3, 77, kNew), std::nullopt},
        {"NAT-PMP with a result in the high byte", NatPmp(0, 128, 0x0100, 77, kNew), std::nullopt},
        {"PCP ANNOUNCE", Pcp(2, 0x80, 0, 9), RouterAnnouncement::Kind::PcpAnnounce, 9},
        {"PCP ANNOUNCE with an option", Pcp(2, 0x80, 0, 9, 32), RouterAnnouncement::Kind::PcpAnnounce, 9},
        {"PCP ANNOUNCE of the largest size", Pcp(2, 0x80, 0, 9, 1100), RouterAnnouncement::Kind::PcpAnnounce, 9},
        {"PCP ANNOUNCE with the reserved byte set", pcpReserved, RouterAnnouncement::Kind::PcpAnnounce, 9},
        {"PCP over its largest size", Pcp(2, 0x80, 0, 9, 1104), std::nullopt},
        {"PCP not a whole number of words", Pcp(2, 0x80, 0, 9, 26), std::nullopt},
        {"PCP header cut short", Pcp(2, 0x80, 0, 9, 20), std::nullopt},
        {"PCP ANNOUNCE request", Pcp(2, 0x00, 0, 9), std::nullopt},
        {"PCP MAP answer", Pcp(2, 0x81, 0, 9), std::nullopt},
        {"PCP with a failure result", Pcp(2, 0x80, 1, 9), std::nullopt},
        {"PCP version 1", Pcp(1, 0x80, 0, 9), std::nullopt},
        {"nothing", Bytes{}, std::nullopt},
        {"a 12-byte PCP-looking datagram", Bytes{2, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RouterAnnouncement> got = ReadRouterAnnouncement(c.datagram);
        // Ends the test on a mismatch, so past this point both optionals are filled or both are
        // empty and the dereferences below are valid.
        ASSERT_EQ(got.has_value(), c.kind.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->kind, *c.kind);
        EXPECT_EQ(got->epochSeconds, c.epoch);
        EXPECT_EQ(got->address, c.address);
    }
}

// The router's clock may drift from ours by a sixteenth plus 2 seconds and may step back by one
// second; anything beyond that counts as a restart.
TEST(EpochContinues, TellsARepeatFromARestart)
{
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        std::uint32_t previous;
        // Time passed on our own clock between the two announcements.
        milliseconds elapsed;
        std::uint32_t epoch;
        bool continues;
    };
    // For the hour, slow allows 3600 - 3600/16 = 3375, less 2. Fast allows 240 and not 225,
    // because the sixteenth is taken from the router's own count: 3840 - 3840/16 = 3600. From
    // 0xFFFFFFFF to 0 is a restart, though a 32-bit subtraction would wrap to a step of 1. The
    // longest wait must not overflow; it far exceeds what a 32-bit epoch can count.
    const Case cases[] = {
        {"a repeat a quarter second later, the same second", 1000, milliseconds(250), 1000, true},
        {"the epoch on by the time that passed", 1000, milliseconds(64000), 1064, true},
        {"a second back: the router counts whole seconds", 1000, milliseconds(0), 999, true},
        {"two seconds back: a restart", 1000, milliseconds(0), 998, false},
        {"back to nothing: a restart", 5000, milliseconds(20000), 3, false},
        {"the same bytes sent again a minute later: the epoch stood still", 1000, milliseconds(64000), 1000, false},
        {"2 s off a second later: within the slack", 1000, milliseconds(1000), 1003, true},
        {"4 s ahead after a second: ran off", 1000, milliseconds(1000), 1005, false},
        {"a sixteenth slow over an hour and 2 s", 0, milliseconds(3600000), 3600 - 225 - 2, true},
        {"slower than that", 0, milliseconds(3600000), 3600 - 225 - 4, false},
        {"a sixteenth fast over an hour and 2 s", 0, milliseconds(3600000), 3600 + 240 + 2, true},
        {"faster than that", 0, milliseconds(3600000), 3600 + 240 + 4, false},
        {"the largest epoch again at once", 0xFFFFFFFF, milliseconds(0), 0xFFFFFFFF, true},
        {"from the largest epoch to 0", 0xFFFFFFFF, milliseconds(0), 0, false},
        {"from 0 to the largest epoch", 0, milliseconds(0), 0xFFFFFFFF, false},
        {"a clock that went back counts as no time", 1000, milliseconds(-5000), 1000, true},
        {"a wait of centuries", 0, milliseconds(INT64_MAX), 0xFFFFFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EpochContinues(c.previous, c.elapsed, c.epoch), c.continues) << c.name;
}

} // namespace
