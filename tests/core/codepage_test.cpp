#include <gtest/gtest.h>

#include <cerrno>
#include <iconv.h>
#include <random>
#include <string>

#include "core/codepage.h"

namespace {

// The conversion as iconv does it on the whole page: the behaviour the
// table-driven one must keep, byte for byte. Each run iconv refuses becomes
// one "?" and is stepped over by the length of what looks like a character.
std::string ThroughIconv(const std::string& utf8)
{
    const auto shape = [](const unsigned char* text, std::size_t available) -> std::size_t {
        std::size_t length = 0;
        if (text[0] >= 0xC2 && text[0] <= 0xDF)
            length = 2;
        else if (text[0] >= 0xE0 && text[0] <= 0xEF)
            length = 3;
        else if (text[0] >= 0xF0 && text[0] <= 0xF4)
            length = 4;
        if (length == 0 || available < length)
            return 1;
        for (std::size_t i = 1; i < length; ++i)
            if ((text[i] & 0xC0) != 0x80)
                return 1;
        return length;
    };
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    std::string out(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1))
            break;
        const std::size_t skip = shape(reinterpret_cast<const unsigned char*>(in), inLeft);
        in += skip;
        inLeft -= skip;
        *dst++ = '?';
        --dstLeft;
    }
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

TEST(Codepage, PagesConvertAsIconvDoes)
{
    const std::string cases[] = {
        "",
        "plain ASCII with a zero \0 byte",
        "\xD0\xA1\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE",                     // Cyrillic
        "\xD1\x91\xD0\x81 \xE2\x82\xAC \xE2\x84\x96",                   // ё Ё € №: in the code page
        "\xE4\xB8\xAD \xF0\x9F\x98\x80",                                // Chinese, an emoji: not in it
        "\xC0\x80 \xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80 \xF5\x80", // overlong, surrogate, too high
        "\xD0",                                                         // cut short at the end
        "\xD0 x \xE2\x82 y \x80\xBF",                                   // cut short, stray continuation bytes
    };
    for (const std::string& utf8 : cases)
        EXPECT_EQ(Utf8ToAnsi(utf8).bytes(), ThroughIconv(utf8)) << utf8;

    // Random pages built from the pieces that trip decoders up.
    std::mt19937 random(20261216);
    const unsigned char pieces[] = {'a',  ' ',  0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xC2, 0xD0, 0xD1, 0xDF,
                                    0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x90, 0xA0, 0x81};
    for (int round = 0; round < 20000; ++round) {
        std::string utf8;
        const std::size_t length = random() % 12;
        for (std::size_t i = 0; i < length; ++i)
            utf8 += static_cast<char>(pieces[random() % sizeof pieces]);
        ASSERT_EQ(Utf8ToAnsi(utf8).bytes(), ThroughIconv(utf8)) << "round " << round;
    }

    // Longer pages of whole characters, mostly ASCII runs and two-byte
    // sequences as real pages are, so that eight-byte blocks of either start
    // at every offset and meet overlong leads, longer sequences and stray
    // bytes inside them and at the page's end.
    const std::string characters[]
        = {"a",        " ",        "<",        "\xD0\x90",     "\xD1\x8F", "\xD0\x81", "\xC2\xA0",
           "\xDF\xBF", "\xC0\x80", "\xC1\xBF", "\xE2\x84\x96", "\x80",     "\xD0",     "\xF0\x9F\x98\x80"};
    const std::size_t common = 7; // the first seven make up most of a page
    for (int round = 0; round < 20000; ++round) {
        std::string utf8;
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            const std::size_t pick = random() % 8 == 0 ? random() % std::size(characters) : random() % common;
            utf8 += characters[pick];
        }
        ASSERT_EQ(Utf8ToAnsi(utf8).bytes(), ThroughIconv(utf8)) << "long round " << round;
    }
}

TEST(Codepage, EveryByteOfTheCodePageGoesToUtf8AndBack)
{
    for (int byte = 0; byte < 256; ++byte) {
        const Text ansi(std::string(1, static_cast<char>(byte)));
        if (byte == 0x98) {
            EXPECT_EQ(AnsiToUtf8(ansi), "?");
            continue;
        }
        EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(ansi)), ansi) << byte;
    }
    EXPECT_EQ(AnsiToUtf8(Text("\xC0\xE1\xFF")), "\xD0\x90\xD0\xB1\xD1\x8F"); // Абя
}

} // namespace
