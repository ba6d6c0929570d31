/*
 * Finds the default gateway in the kernel's text route table, in two independent steps.
 * ReadRouteTable fetches the text, or the errno on failure; DefaultGatewayOf touches no file and
 * walks the text it is given line by line, keeping the best route so far. A line that does not
 * parse is skipped, so one odd line does not hide the others.
 */
#include "core/route_table.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <utility>
#include <vector>

#include "core/file_descriptor.h"

namespace {

// The kernel's flags of a route (RTF_UP, RTF_GATEWAY).
constexpr unsigned kRouteUp = 0x1;
constexpr unsigned kRouteGateway = 0x2;
constexpr std::size_t kMaxTable = 64 * 1024;

// The views point into line, so they last only as long as the text behind it. A run of blanks
// separates once and yields no empty field.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

// A number the kernel writes in hexadecimal with exactly digits digits, or
// (digits 0) in decimal.
template <typename Number> std::optional<Number> NumberOf(std::string_view field, std::size_t digits)
{
    Number value{};
    const int base = digits == 0 ? 10 : 16;
    if (field.empty() || (digits != 0 && field.size() != digits))
        return std::nullopt;
    // from_chars stops at the first character that is no digit, so the end check below refuses
    // "12x"; a number too large for Number comes back as an error.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::uint32_t> DefaultGatewayOf(std::string_view routeTable)
{
    struct Best {
        std::uint32_t metric;
        std::uint32_t gateway; // 0: none
    };
    std::optional<Best> best;
    bool header = true;
    while (!routeTable.empty()) {
        const std::size_t lineEnd = std::min(routeTable.find('\n'), routeTable.size());
        const std::string_view line = routeTable.substr(0, lineEnd);
        routeTable.remove_prefix(std::min(lineEnd + 1, routeTable.size()));
        if (std::exchange(header, false))
            continue;
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.size() < 8)
            continue;
        const auto destination = NumberOf<std::uint32_t>(fields[1], 8);
        const auto gateway = NumberOf<std::uint32_t>(fields[2], 8);
        const auto flags = NumberOf<unsigned>(fields[3], 4);
        const auto metric = NumberOf<std::uint32_t>(fields[6], 0);
        const auto mask = NumberOf<std::uint32_t>(fields[7], 8);
        if (!destination || !gateway || !flags || !metric || !mask)
            continue;
        if (*destination != 0 || *mask != 0 || (*flags & kRouteUp) == 0)
            continue;
        // Of routes with the same metric the kernel uses the one listed first.
        if (best && best->metric <= *metric)
            continue;
        // The kernel writes the address as it holds it, in network order.
        best = Best{*metric, (*flags & kRouteGateway) != 0 ? ntohl(*gateway) : 0};
    }
    // A best route without a gateway still wins over a worse one that has a gateway, so the answer
    // is then nothing.
    if (!best || best->gateway == 0)
        return std::nullopt;
    return best->gateway;
}

RouteTableRead ReadRouteTable()
{
    FileDescriptor fd(::open("/proc/net/route", O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.Valid())
        return {std::nullopt, errno};
    std::string text;
    char buffer[4096];
    while (text.size() < kMaxTable) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {std::nullopt, errno};
        if (n == 0)
            break;
        // Text cut at the limit can end inside a line; DefaultGatewayOf skips that line unless its
        // mask is already whole.
        text.append(buffer, std::min(static_cast<std::size_t>(n), kMaxTable - text.size()));
    }
    return {std::move(text), 0};
}
