// What a user can type into a numeric field of the settings form, checked
// against the rules of the old dialogs written out the long way.

#include <climits>
#include <optional>
#include <string>

#include "core/int_field.h"
#include "fuzz/fuzz_input.h"

namespace {

// Cuts the text, skips blanks, reads a sign and digits, skips blanks again, then clamps and tests
// the range, whose two ends count as inside.
IntFieldResult Reference(std::string text, std::optional<IntFieldRange> range)
{
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    if (text.size() > 31)
        text.resize(31);
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    // Taken after the blanks but before the sign, so that the zero test below can tell "0" from
    // "+0".
    const char first = at < text.size() ? text[at] : '\0';
    int sign = 1;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        sign = text[at++] == '-' ? -1 : 1;
    const std::size_t digits = at;
    __int128 magnitude = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        magnitude = magnitude * 10 + (text[at++] - '0');
        // 2^40 lies beyond both ends of int, so the cap leaves the clamp below unchanged: 31 ones
        // still end as INT_MAX.
        if (magnitude > (static_cast<__int128>(1) << 40))
            magnitude = static_cast<__int128>(1) << 40;
    }
    const bool anyDigit = at > digits;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (!anyDigit || at != text.size())
        return {IntFieldStatus::NotAnInteger, 0};
    __int128 value = sign * magnitude;
    value = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : value;
    // "0" and "00" pass here, while "+0" and "-0" are refused.
    if (value == 0 && first != '0')
        return {IntFieldStatus::NotAnInteger, 0};
    const int number = static_cast<int>(value);
    if (range && (number < range->low || number > range->high))
        return {IntFieldStatus::OutOfRange, number};
    return {IntFieldStatus::Ok, number};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    // A pick of 3 leaves the range empty. With 2, the next eight bytes give low and then high,
    // since braces evaluate from left to right.
    const int pick = in.TakeByte() % 4;
    std::optional<IntFieldRange> range;
    if (pick == 0)
        range = IntFieldRange{0, 120};
    else if (pick == 1)
        range = IntFieldRange{0, 10000};
    else if (pick == 2)
        range = IntFieldRange{in.TakeInt32(), in.TakeInt32()};
    const std::string text = in.TakeRest();

    const IntFieldResult got = TakeIntField(text, range);
    const IntFieldResult want = Reference(text, range);
    FUZZ_CHECK(got.status == want.status);
    // An out-of-range number must match too; a refused text has none to compare.
    if (got.status != IntFieldStatus::NotAnInteger)
        FUZZ_CHECK(got.value == want.value);
    return 0;
}
