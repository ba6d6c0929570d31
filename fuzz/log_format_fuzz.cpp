// The log's text rules with any texts and any log size a config file can hold.

#include <cstdint>
#include <string>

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

    const Text stamp = FormatStamp(at);
    FUZZ_CHECK(stamp.length() == 17);
    FUZZ_CHECK(stamp.bytes()[2] == '/' && stamp.bytes()[5] == '/' && stamp.bytes()[8] == ' ' && stamp.bytes()[11] == ':'
               && stamp.bytes()[14] == ':');

    const Text line = FormatLogLine(stamp, first, second, third);
    FUZZ_CHECK(line.length() == stamp.length() + 3 + first.length() + 1 + second.length() + 1 + third.length() + 3);
    FUZZ_CHECK(line.mid(0, stamp.length() + 3) == stamp + " - ");
    FUZZ_CHECK(line.mid(line.length() - 3, 3) == Text(" \r\n"));

    // Over the limit, whole old lines go from the front in one batch, down to
    // the share kept; the new entry stays whole, whatever line ends it holds.
    const Text text = old + line;
    const Text kept = DropOldestLines(text, limit, 90, line.bytes().size());
    if (text.length() <= limit) {
        FUZZ_CHECK(kept == text);
    } else {
        // (a negative log size puts even an empty text over the limit)
        FUZZ_CHECK(text.mid(text.length() - kept.length(), kept.length()) == kept);
        FUZZ_CHECK(kept.length() >= line.length());
        const std::string& dropped = text.bytes().substr(0, text.bytes().size() - kept.bytes().size());
        FUZZ_CHECK(dropped.empty() || dropped.compare(dropped.size() - 2, 2, "\r\n") == 0);
        const std::int64_t keep = limit / 100 * 90 + limit % 100 * 90 / 100;
        if (!dropped.empty()) {
            // Not one line more than needed.
            const std::size_t before
                = dropped.size() > 2 ? dropped.rfind("\r\n", dropped.size() - 3) : std::string::npos;
            const std::size_t lastDropped = dropped.size() - (before == std::string::npos ? 0 : before + 2);
            FUZZ_CHECK(static_cast<std::int64_t>(kept.bytes().size() + lastDropped) > keep);
        }
        if (kept.length() > keep) {
            // Nothing but the entry and the line it runs into are left.
            const int lineEnd = kept.find("\r\n", 0);
            FUZZ_CHECK(lineEnd < 0 || lineEnd + 2 > kept.length() - line.length());
        }
    }

    const Text balloon = FormatBalloonText(stamp, first, second);
    FUZZ_CHECK(balloon.length() == stamp.length() + 3 + first.length() + 1 + second.length());
    return 0;
}
