// Any datagram at all to port 5350, as anyone on the LAN can send it: the
// reader takes exactly the announcements of NAT-PMP and PCP, checked against
// their layouts written out the long way.

#include <cstdint>
#include <optional>

#include "core/router_announcement.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<RouterAnnouncement> got = ReadRouterAnnouncement({data, size});
    const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(data[i]); };

    const bool natPmp = size == 12 && at(0) == 0 && at(1) == 128 && at(2) == 0 && at(3) == 0;
    const bool pcp = size >= 24 && size <= 1100 && size % 4 == 0 && at(0) == 2 && at(1) == 0x80 && at(3) == 0;
    FUZZ_CHECK(got.has_value() == (natPmp || pcp));
    if (!got)
        return 0;
    if (natPmp) {
        FUZZ_CHECK(got->kind == RouterAnnouncement::Kind::NatPmpAddress);
        FUZZ_CHECK(got->epochSeconds == (at(4) << 24 | at(5) << 16 | at(6) << 8 | at(7)));
        FUZZ_CHECK(got->address == (at(8) << 24 | at(9) << 16 | at(10) << 8 | at(11)));
    } else {
        FUZZ_CHECK(got->kind == RouterAnnouncement::Kind::PcpAnnounce);
        FUZZ_CHECK(got->epochSeconds == (at(8) << 24 | at(9) << 16 | at(10) << 8 | at(11)));
        FUZZ_CHECK(!got->address);
    }
    return 0;
}
