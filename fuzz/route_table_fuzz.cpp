// Whatever text /proc/net/route could hold: the reader stays inside it and
// names only a gateway some line of it gives.

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "core/route_table.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::uint32_t> gateway = DefaultGatewayOf(text);
    if (!gateway)
        return 0;
    FUZZ_CHECK(*gateway != 0);
    // The table holds it as eight hexadecimal digits, in network order.
    char held[9];
    std::snprintf(held, sizeof held, "%08X", htonl(*gateway));
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    FUZZ_CHECK(upper.find(held) != std::string::npos);
    return 0;
}
