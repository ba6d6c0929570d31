#pragma once
// A router as the program hears it on port 5350: the announcements NAT-PMP
// and PCP gateways multicast when their public address changes, sent from a
// loopback address of the test's choosing.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Datagram = std::vector<std::uint8_t>;

// NAT-PMP's address announcement: version 0, opcode 128, result 0, the
// seconds since the gateway's start, the address (a dotted quad).
Datagram NatPmpAnnouncement(std::uint32_t epochSeconds, const std::string& address);
// PCP's ANNOUNCE: version 2, the response bit and opcode 0, result 0, the epoch.
Datagram PcpAnnounce(std::uint32_t epochSeconds);

// Sends one datagram from the address from (any port) to to:port; for a
// multicast group, out of the loopback interface. False when it could not.
bool SendDatagram(const std::string& from, const std::string& to, std::uint16_t port, const Datagram& bytes);

} // namespace sim
