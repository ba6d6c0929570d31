// UTF-8 pages to Windows-1251 and the log text back to UTF-8: any bytes at all.

#include "core/codepage.h"
#include "fuzz/fuzz_input.h"

namespace {

bool IsWellFormedUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80       ? 1
            : (c >= 0xC2 && c <= 0xDF) ? 2
            : (c >= 0xE0 && c <= 0xEF) ? 3
            : (c >= 0xF0 && c <= 0xF4) ? 4
                                       : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // A page: every character becomes at most one byte, so the text never
    // grows, and it survives the trip to the widgets and back unchanged.
    const Text ansi = Utf8ToAnsi(bytes);
    FUZZ_CHECK(static_cast<std::size_t>(ansi.length()) <= bytes.size());
    const std::string utf8 = AnsiToUtf8(ansi);
    FUZZ_CHECK(IsWellFormedUtf8(utf8));
    FUZZ_CHECK(Utf8ToAnsi(utf8) == ansi);

    // The same bytes taken as Windows-1251 (a log text, a config value): the
    // UTF-8 is well formed and converts back to them, with the code page's
    // one undefined byte turned into "?".
    const std::string wide = AnsiToUtf8(Text(bytes));
    FUZZ_CHECK(IsWellFormedUtf8(wide));
    std::string expected = bytes;
    for (char& c : expected)
        if (static_cast<unsigned char>(c) == 0x98)
            c = '?';
    FUZZ_CHECK(Utf8ToAnsi(wide).bytes() == expected);
    return 0;
}
