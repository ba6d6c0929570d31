/*
 * Searches, cuts and formats byte strings, bringing out-of-range offsets into line before
 * std::string sees them.
 */
#include "core/text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/codepage.h"

int Text::find(const Text& pattern, int from) const
{
    if (from < 0)
        from = 0;
    // An offset equal to the length passes, so an empty pattern is found there.
    if (from > length())
        return -1;
    const auto at = m_bytes.find(pattern.m_bytes, static_cast<std::size_t>(from));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

Text Text::mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    if (count < 0)
        count = 0;
    // substr would throw for a start beyond the end.
    if (first >= length())
        return Text();
    return Text(m_bytes.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

Text Text::format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list measure;
    // Measuring uses up the list it is given, so args is kept for the second pass.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, measure);
    va_end(measure);
    if (needed <= 0) {
        va_end(args);
        return Text();
    }
    // One byte more for the terminating zero, which the result leaves out.
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
    va_end(args);
    return Text(buffer.data(), static_cast<std::size_t>(needed));
}

Text Ansi(std::string_view utf8) { return Utf8ToAnsi(utf8); }
