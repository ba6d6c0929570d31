/*
 * Turns dotted-quad text into a 32-bit number, first part highest, and back. ParseDottedQuad is
 * the one strict reader: the yes-or-no checks go through it, so text it refuses is false for each
 * of them. With that byte order, a range of addresses can be tested by comparing plain numbers.
 */
#include "core/ipv4.h"

#include <array>

namespace {

// Quad(192, 168, 0, 0) is 0xC0A80000; the unsigned parts let 192 shift into the top bit.
constexpr std::uint32_t Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

struct AddressRange {
    std::uint32_t first;
    std::uint32_t last;
};

// A check page behind a captive portal or a LAN proxy answers with one of
// these; published, it would cut every zone off from the outside.
constexpr std::array kNotPublic{
    AddressRange{Quad(0, 0, 0, 0), Quad(0, 255, 255, 255)},
    AddressRange{Quad(10, 0, 0, 0), Quad(10, 255, 255, 255)},
    AddressRange{Quad(100, 64, 0, 0), Quad(100, 127, 255, 255)},
    AddressRange{Quad(127, 0, 0, 0), Quad(127, 255, 255, 255)},
    AddressRange{Quad(169, 254, 0, 0), Quad(169, 254, 255, 255)},
    AddressRange{Quad(172, 16, 0, 0), Quad(172, 31, 255, 255)},
    AddressRange{Quad(192, 168, 0, 0), Quad(192, 168, 255, 255)},
    AddressRange{Quad(224, 0, 0, 0), Quad(255, 255, 255, 255)}, // 224/4 and 240/4
};

} // namespace

std::optional<std::uint32_t> ParseDottedQuad(const Text& text)
{
    const std::string& s = text.bytes();
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        std::uint32_t value = 0;
        int digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
            // Stopping at the fourth digit keeps value from overflowing on a long run; leading
            // zeros stay decimal, "010" being 10.
            if (++digits > 3)
                return std::nullopt;
            ++i;
        }
        if (digits == 0 || value > 255)
            return std::nullopt;
        address = address << 8 | value;
        // The fourth part must end the text, so "1.2.3.4." is refused as well as "1.2.3.4.5".
        if (++parts == 4)
            return i == s.size() ? std::optional<std::uint32_t>(address) : std::nullopt;
        if (i >= s.size() || s[i] != '.')
            return std::nullopt;
        ++i;
    }
}

Text DottedQuad(std::uint32_t address)
{
    return Text::format("%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

bool IsDottedQuad(const Text& text) { return ParseDottedQuad(text).has_value(); }

bool IsPublicAddress(const Text& address)
{
    const std::optional<std::uint32_t> value = ParseDottedQuad(address);
    if (!value)
        return false;
    for (const AddressRange& range : kNotPublic) {
        if (*value >= range.first && *value <= range.last)
            return false;
    }
    return true;
}

bool IsRouterAddress(const Text& text)
{
    const std::optional<std::uint32_t> value = ParseDottedQuad(text);
    return value && *value != 0 && *value != 0xFFFFFFFFu && *value >> 28 != 0xE;
}
