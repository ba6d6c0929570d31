#include "core/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace {

// Length of the UTF-8 sequence that starts at text[0] when it is well formed,
// or 0 when it is not; used to step over a character iconv cannot map.
std::size_t WellFormedUtf8Length(const unsigned char* text, std::size_t available)
{
    const unsigned char lead = text[0];
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else
        return 0;
    if (available < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    return length;
}

class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts input; each byte run iconv refuses is replaced by "?" and
    // skipped by the length that skipLength reports (at least one byte).
    // maxGrowth: output bytes per input byte at most, for the first guess.
    template <typename SkipLength>
    std::string Run(std::string_view input, std::size_t maxGrowth, SkipLength skipLength) const
    {
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            out.assign(input.size(), '?');
            return out;
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(input.size() * maxGrowth + 16);
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        char* dst = out.data();
        std::size_t dstLeft = out.size();
        while (inLeft > 0) {
            if (iconv(m_cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG) {
                const std::size_t used = out.size() - dstLeft;
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
                continue;
            }
            // EILSEQ or EINVAL: one character that cannot be taken.
            std::size_t skip = skipLength(reinterpret_cast<const unsigned char*>(in), inLeft);
            if (skip == 0 || skip > inLeft)
                skip = 1;
            in += skip;
            inLeft -= skip;
            if (dstLeft == 0) {
                const std::size_t used = out.size();
                out.resize(out.size() * 2);
                dst = out.data() + used;
                dstLeft = out.size() - used;
            }
            *dst++ = '?';
            --dstLeft;
        }
        out.resize(out.size() - dstLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

Text Utf8ToAnsi(std::string_view utf8)
{
    static thread_local const Converter converter("CP1251", "UTF-8");
    // Every character, or refused byte run, becomes one byte: never longer.
    return Text(converter.Run(utf8, 1, WellFormedUtf8Length));
}

std::string AnsiToUtf8(const Text& ansi)
{
    static thread_local const Converter converter("UTF-8", "CP1251");
    return converter.Run(ansi.bytes(), 3, [](const unsigned char*, std::size_t) { return std::size_t{1}; });
}
