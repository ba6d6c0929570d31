// Text::find and Text::mid with any indexes: the page cuts feed them offsets
// computed from what a remote site sent.

#include <climits>

#include "core/text.h"
#include "fuzz/fuzz_input.h"

namespace {

int ReferenceFind(const std::string& text, const std::string& pattern, int from)
{
    if (from < 0)
        from = 0;
    for (long long i = from; i + static_cast<long long>(pattern.size()) <= static_cast<long long>(text.size()); ++i)
        if (text.compare(static_cast<std::size_t>(i), pattern.size(), pattern) == 0)
            return static_cast<int>(i);
    return -1;
}

std::string ReferenceMid(const std::string& text, int first, int count)
{
    std::string out;
    const long long begin = first < 0 ? 0 : first;
    const long long n = count < 0 ? 0 : count;
    for (long long i = begin; i < static_cast<long long>(text.size()) && i < begin + n; ++i)
        out += text[static_cast<std::size_t>(i)];
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const int from = in.TakeInt32();
    const int count = in.TakeInt32();
    const std::string pattern = in.TakeText();
    const std::string bytes = in.TakeRest();
    const Text text(bytes);

    const int found = text.find(pattern, from);
    // An empty pattern at the very end is found there; beyond it, nowhere.
    FUZZ_CHECK(found == ReferenceFind(bytes, pattern, from));
    FUZZ_CHECK(text.mid(from, count).bytes() == ReferenceMid(bytes, from, count));
    // The cuts add and subtract small constants to find results.
    for (const long long delta : {-1LL, 1LL, 3LL, 26LL, 276LL}) {
        long long shifted = static_cast<long long>(count) - delta;
        shifted = shifted < INT_MIN ? INT_MIN : shifted > INT_MAX ? INT_MAX : shifted;
        const Text part = text.mid(from, static_cast<int>(shifted));
        FUZZ_CHECK(part.bytes() == ReferenceMid(bytes, from, static_cast<int>(shifted)));
    }
    return 0;
}
