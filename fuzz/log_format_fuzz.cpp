// The log's text rules with any texts and any log size a config file can hold.

#include <cstdint>

#include "core/log_format.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int logSizeKb = in.TakeInt32();
    std::tm at{};
    at.tm_mon = in.TakeByte() % 12;
    at.tm_mday = 1 + in.TakeByte() % 31;
    at.tm_year = in.TakeByte(); // 1900 to 2155
    at.tm_hour = in.TakeByte() % 24;
    at.tm_min = in.TakeByte() % 60;
    at.tm_sec = in.TakeByte() % 61;
    const Text old(in.TakeText());
    const Text first(in.TakeText());
    const Text second(in.TakeText());
    const Text third(in.TakeRest());

    const std::int64_t limit = LogLimitBytes(logSizeKb);
    FUZZ_CHECK(limit == (logSizeKb == 0 ? 1024 : static_cast<std::int64_t>(logSizeKb) * 1024));

    // One line at most goes, and only from the front.
    const Text kept = DropOldestLineIfOver(old, limit);
    if (old.length() <= limit) {
        FUZZ_CHECK(kept == old);
    } else {
        // (a negative log size puts even an empty text over the limit)
        FUZZ_CHECK(old.mid(old.length() - kept.length(), kept.length()) == kept);
        const int lineEnd = old.find("\r\n", 0);
        const int dropped = lineEnd < 0 ? 1 : lineEnd + 2;
        FUZZ_CHECK(old.length() - kept.length() == (dropped < old.length() ? dropped : old.length()));
    }

    const Text stamp = FormatStamp(at);
    FUZZ_CHECK(stamp.length() == 17);
    FUZZ_CHECK(stamp.bytes()[2] == '/' && stamp.bytes()[5] == '/' && stamp.bytes()[8] == ' '
               && stamp.bytes()[11] == ':' && stamp.bytes()[14] == ':');

    const Text line = FormatLogLine(stamp, first, second, third);
    FUZZ_CHECK(line.length() == stamp.length() + 3 + first.length() + 1 + second.length() + 1 + third.length() + 3);
    FUZZ_CHECK(line.mid(0, stamp.length() + 3) == stamp + " - ");
    FUZZ_CHECK(line.mid(line.length() - 3, 3) == Text(" \r\n"));

    const Text balloon = FormatBalloonText(stamp, first, second);
    FUZZ_CHECK(balloon.length() == stamp.length() + 3 + first.length() + 1 + second.length());
    return 0;
}
