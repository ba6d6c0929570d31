#pragma once

#include <cstdint>
#include <optional>

#include "core/text.h"

// True when text is exactly four decimal numbers of 0 to 255 joined by dots,
// each of one to three digits, with nothing before, between or after.
bool IsDottedQuad(const Text& text);

// The dotted quad as one number, its first part in the highest byte;
// nothing when IsDottedQuad refuses the text.
std::optional<std::uint32_t> ParseDottedQuad(const Text& text);

// The number as a dotted quad, its highest byte first.
Text DottedQuad(std::uint32_t address);

// False for an address that cannot be a machine's public one: this network
// (0/8), private (10/8, 172.16/12, 192.168/16), shared behind a carrier's NAT
// (100.64/10), loopback (127/8), link-local (169.254/16), multicast (224/4)
// and reserved (240/4, with 255.255.255.255); also for text that is no
// dotted quad. The documentation ranges pass: tests and the simulator use them.
bool IsPublicAddress(const Text& address);

// True for a dotted quad that a router's announcements can come from: not
// 0.0.0.0, the broadcast 255.255.255.255 or a multicast group (224/4), which
// no datagram is ever sent from. Loopback and private addresses pass: a
// router is usually in the LAN, and tests name one on the loopback.
bool IsRouterAddress(const Text& text);
