#include "core/int_field.h"

#include <climits>
#include <cstdint>

namespace {
constexpr std::size_t kFieldChars = 31;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

IntFieldResult TakeIntField(std::string_view text, std::optional<IntFieldRange> range)
{
    // The field's text is a C string: it ends at a zero character.
    text = text.substr(0, text.find('\0')).substr(0, kFieldChars);
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    const char first = at < text.size() ? text[at] : '\0';

    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    const std::size_t digitsFrom = at;
    // Counted in 64 bits and held at the 32-bit bound once past it, so that
    // any run of digits ends on the bound without overflowing.
    std::int64_t magnitude = 0;
    constexpr std::int64_t kCap = static_cast<std::int64_t>(INT_MAX) + 1;
    while (at < text.size() && IsDigit(text[at])) {
        magnitude = magnitude * 10 + (text[at] - '0');
        if (magnitude > kCap)
            magnitude = kCap;
        ++at;
    }
    if (at == digitsFrom)
        return {IntFieldStatus::NotAnInteger, 0};

    std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX)
        signedValue = INT_MAX;
    const int value = static_cast<int>(signedValue);

    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (at != text.size())
        return {IntFieldStatus::NotAnInteger, 0};
    if (value == 0 && first != '0')
        return {IntFieldStatus::NotAnInteger, 0};

    if (range && (value < range->low || value > range->high))
        return {IntFieldStatus::OutOfRange, value};
    return {IntFieldStatus::Ok, value};
}
