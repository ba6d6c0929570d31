// The default gateway as /proc/net/route shows it, for a watch without
// netlink.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "core/route_table.h"

namespace {

// The reader skips the first line whatever it holds, so each table that expects a gateway must
// begin with this one.
const std::string kHeader = std::string()
    + "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT"
      "                                                       \n";

// An address as the kernel writes it there: as it holds it, in network order.
std::string Hex(std::uint32_t address)
{
    // Eight digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", htonl(address));
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A line of the table, as the kernel pads it.
std::string Line(const std::string& destination, const std::string& gateway, const std::string& flags,
                 const std::string& metric, const std::string& mask, const std::string& device = "eth0")
{
    // Fields are separated by tabs in the header's order. The caller sets those the cases vary;
    // RefCnt, Use, MTU, Window and IRTT stay 0. The metric is decimal, while addresses, mask and
    // flags are hexadecimal.
    return device + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t" + metric + "\t" + mask
        + "\t0\t0\t0                                                                               \n";
}

// Held in host order, the form in which DefaultGatewayOf returns its result; Hex converts them for
// the table.
constexpr std::uint32_t kRouter = 0xC0A80101;  // 192.168.1.1
constexpr std::uint32_t kBackup = 0xC0A80201;  // 192.168.2.1
constexpr std::uint32_t kNetwork = 0xC0A80100; // 192.168.1.0
// Serves as destination and mask of a default route, and as the gateway of a route that has none.
const std::string kAny = "00000000";
const std::string kNet24 = Hex(0xFFFFFF00);

// Among routes with zero destination and mask that are up, the lowest metric wins and the first
// listed wins a tie. In the flags, bit 1 means up and bit 2 means through a gateway: 0003 is both,
// 0002 is down, 0001 is up without a gateway. If the winner has no gateway the answer is nullopt,
// not the next route: ppp0 at metric 0 hides eth0 at 100.
TEST(DefaultGatewayOf, TakesTheBestDefaultRouteThatIsUp)
{
    struct Case {
        const char* name;
        std::string table;
        std::optional<std::uint32_t> gateway;
    };
    // In the malformed-line cases the bad line would win with metric 0 against the good line's 5,
    // so getting kBackup proves that it was dropped and did not merely lose. The metric 4294967296
    // is 2^32: cut to 32 bits it would become 0 and win as well, while 4294967295 still fits and
    // is taken.
    const Case cases[] = {
        {"a default route and its network",
         kHeader + Line(kAny, Hex(kRouter), "0003", "100", kAny) + Line(Hex(kNetwork), kAny, "0001", "100", kNet24),
         kRouter},
        {"the network's line first",
         kHeader + Line(Hex(kNetwork), kAny, "0001", "0", kNet24) + Line(kAny, Hex(kRouter), "0003", "0", kAny),
         kRouter},
        {"the lowest metric wins",
         kHeader + Line(kAny, Hex(kBackup), "0003", "600", kAny, "wlan0")
             + Line(kAny, Hex(kRouter), "0003", "100", kAny),
         kRouter},
        {"of equal metrics the first listed",
         kHeader + Line(kAny, Hex(kBackup), "0003", "100", kAny) + Line(kAny, Hex(kRouter), "0003", "100", kAny),
         kBackup},
        {"a route that is down is passed over",
         kHeader + Line(kAny, Hex(kBackup), "0002", "0", kAny) + Line(kAny, Hex(kRouter), "0003", "100", kAny),
         kRouter},
        {"the best default route has no gateway (point-to-point)",
         kHeader + Line(kAny, kAny, "0001", "0", kAny, "ppp0") + Line(kAny, Hex(kRouter), "0003", "100", kAny),
         std::nullopt},
        {"lower-case hexadecimal", kHeader + Line(kAny, Lower(Hex(kRouter)), "0003", "0", kAny), kRouter},
        {"no default route", kHeader + Line(Hex(kNetwork), kAny, "0001", "0", kNet24), std::nullopt},
        {"a route to a network through a router is no default",
         kHeader + Line(Hex(0x0A000000), Hex(kRouter), "0003", "0", Hex(0xFF000000)), std::nullopt},
        {"the header alone", kHeader, std::nullopt},
        {"nothing at all", "", std::nullopt},
        {"a default route as the first line is the header", Line(kAny, Hex(kRouter), "0003", "0", kAny), std::nullopt},
        {"no line end at the end", kHeader + "eth0\t00000000\t" + Hex(kRouter) + "\t0003\t0\t0\t0\t00000000", kRouter},
        {"a line cut short is passed over",
         kHeader + "eth0\t00000000\t" + Hex(kRouter) + "\t0003\t0\t0\t0\n"
             + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"a gateway of nine digits is passed over",
         kHeader + Line(kAny, "1" + Hex(kRouter), "0003", "0", kAny) + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"a gateway of seven digits is passed over",
         kHeader + Line(kAny, Hex(kRouter).substr(1), "0003", "0", kAny) + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"flags of three digits are passed over",
         kHeader + Line(kAny, Hex(kRouter), "003", "0", kAny) + Line(kAny, Hex(kBackup), "0003", "5", kAny), kBackup},
        {"a gateway that is no number is passed over",
         kHeader + Line(kAny, Hex(kRouter).substr(0, 7) + "G", "0003", "0", kAny)
             + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"a signed gateway is passed over",
         kHeader + Line(kAny, "-" + Hex(kRouter).substr(1), "0003", "0", kAny)
             + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"a metric past 32 bits is passed over",
         kHeader + Line(kAny, Hex(kRouter), "0003", "4294967296", kAny) + Line(kAny, Hex(kBackup), "0003", "5", kAny),
         kBackup},
        {"the largest metric", kHeader + Line(kAny, Hex(kRouter), "0003", "4294967295", kAny), kRouter},
        {"a line of tabs and spaces", kHeader + " \t \n" + Line(kAny, Hex(kRouter), "0003", "0", kAny), kRouter},
    };
    // The table is passed as text, so no case depends on the routes of the machine running the
    // test.
    for (const Case& c : cases)
        EXPECT_EQ(DefaultGatewayOf(c.table), c.gateway) << c.name;
}

} // namespace
