// Whatever the LAN sends to port 5350, mixed with changes of the network and
// checks that end well or badly, at any pace: the decider starts one check at
// a time, never one before it is due, and never one sooner than the gap
// after the last ended.
//
// The input is a run of steps: a byte that says what happens, a number of
// milliseconds that pass before it (the low 16 bits of four bytes), and for
// a datagram its bytes (a two-byte length, then the bytes).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/check_decider.h"
#include "core/router_announcement.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t kRouter = 0xC0A80101;
    FuzzInput input(data, size);
    CheckDecider decider;
    decider.AddressChecked("203.0.113.7");
    CheckDecider::TimePoint now{};
    std::optional<CheckDecider::TimePoint> lastEnd;
    while (!input.Done()) {
        const std::uint8_t what = input.TakeByte();
        now += std::chrono::milliseconds(static_cast<std::uint32_t>(input.TakeInt32()) & 0xFFFF);
        switch (what % 4) {
        case 0: {
            const std::string datagram = input.TakeText();
            const std::optional<RouterAnnouncement> announcement
                = ReadRouterAnnouncement({reinterpret_cast<const std::uint8_t*>(datagram.data()), datagram.size()});
            if (announcement)
                decider.RouterAnnounced(now, *announcement, kRouter);
            break;
        }
        case 1: decider.NetworkChanged(now); break;
        case 2: {
            const bool checking = decider.Checking();
            const std::optional<CheckDecider::TimePoint> due = decider.Due();
            FUZZ_CHECK(!(checking && due));
            const std::optional<CheckCause> cause = decider.TakeDue(now);
            FUZZ_CHECK(!cause || (!checking && due && *due <= now));
            FUZZ_CHECK(!cause || !lastEnd || now - *lastEnd >= CheckDecider::kMinGap);
            FUZZ_CHECK(decider.Checking() == (checking || cause.has_value()));
            break;
        }
        case 3:
            if (decider.Checking())
                lastEnd = now;
            decider.CheckEnded(now, (what & 4) != 0);
            FUZZ_CHECK(!decider.Checking());
            break;
        }
    }
    return 0;
}
