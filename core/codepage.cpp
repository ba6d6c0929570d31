#include "core/codepage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <utility>

namespace {

// The code page's 128 upper characters, as iconv maps them, looked up by
// table rather than through iconv for every page: iconv costs dozens of
// instructions a byte, more than the request that fetched the page.
class Cp1251Tables {
public:
    Cp1251Tables()
    {
        iconv_t cd = iconv_open("UTF-8", "CP1251");
        for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
            std::string& utf8 = m_toUtf8[byte - 0x80];
            char in = static_cast<char>(byte);
            char out[8];
            char* inPtr = &in;
            std::size_t inLeft = 1;
            char* outPtr = out;
            std::size_t outLeft = sizeof out;
            if (cd != reinterpret_cast<iconv_t>(-1)
                && iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
                utf8.assign(out, sizeof out - outLeft);
                const char32_t codePoint = DecodeOne(utf8);
                if (codePoint < m_fromCodePoint.size())
                    m_fromCodePoint[codePoint] = static_cast<unsigned char>(byte);
            } else {
                utf8 = "?"; // the one byte the code page leaves undefined
            }
        }
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
        for (unsigned bits = 0x80; bits < 0x800; ++bits)
            m_fromPairBits[bits] = static_cast<unsigned char>(FromCodePoint(bits));
    }

    const std::string& ToUtf8(unsigned char byte) const { return m_toUtf8[byte - 0x80]; }

    // The byte for a well-formed two-byte sequence: lead 0xC2 to 0xDF, then
    // the low six bits of its continuation byte.
    char FromTwoBytes(unsigned char lead, unsigned char trail) const
    {
        return static_cast<char>(m_fromPairBits[((lead & 0x1Fu) << 6) | (trail & 0x3Fu)]);
    }

    // Eight bytes read as one little-endian word that hold four well-formed
    // two-byte sequences: their four bytes go to out. False, with nothing
    // written, for any other eight bytes.
    bool FromFourPairs(std::uint64_t word, unsigned char* out) const
    {
        static_assert(std::endian::native == std::endian::little, "the word holds the first byte lowest");
        // Lead bytes 110xxxxx, continuation bytes 10xxxxxx.
        if ((word & 0xC0E0C0E0C0E0C0E0u) != 0x80C080C080C080C0u)
            return false;
        // Lead and continuation bits, each to its byte or to 0 for the overlong
        // leads 0xC0 and 0xC1; written out, as the compiler keeps a loop a loop.
        const unsigned char bytes[4] = {
            m_fromPairBits[((word & 0x1Fu) << 6) | ((word >> 8) & 0x3Fu)],
            m_fromPairBits[(((word >> 16) & 0x1Fu) << 6) | ((word >> 24) & 0x3Fu)],
            m_fromPairBits[(((word >> 32) & 0x1Fu) << 6) | ((word >> 40) & 0x3Fu)],
            m_fromPairBits[(((word >> 48) & 0x1Fu) << 6) | ((word >> 56) & 0x3Fu)],
        };
        if (bytes[0] == 0 || bytes[1] == 0 || bytes[2] == 0 || bytes[3] == 0)
            return false;
        std::memcpy(out, bytes, sizeof bytes);
        return true;
    }

    // The byte for a code point above ASCII, or '?' when the page lacks it.
    char FromCodePoint(char32_t codePoint) const
    {
        const unsigned char byte = codePoint < m_fromCodePoint.size() ? m_fromCodePoint[codePoint] : 0;
        return byte != 0 ? static_cast<char>(byte) : '?';
    }

private:
    static char32_t DecodeOne(const std::string& utf8)
    {
        char32_t codePoint = 0;
        std::size_t length = 0;
        Utf8Sequence(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), codePoint, length);
        return codePoint;
    }

public:
    // Length of what a lead byte and the continuation bytes after it make
    // up, well formed or not; 0 when text[0] leads nothing or is cut short.
    static std::size_t SequenceShape(const unsigned char* text, std::size_t available)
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

    // Decodes the well-formed UTF-8 sequence at text[0] (shortest form, no
    // surrogates, at most U+10FFFF). False, with length 0, when there is none.
    static bool Utf8Sequence(const unsigned char* text, std::size_t available, char32_t& codePoint, std::size_t& length)
    {
        length = 0;
        const unsigned char lead = text[0];
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        std::size_t n = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            n = 2;
            codePoint = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3;
            codePoint = lead & 0x0Fu;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4;
            codePoint = lead & 0x07u;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        if (available < n || text[1] < low || text[1] > high)
            return false;
        for (std::size_t i = 1; i < n; ++i) {
            if ((text[i] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i] & 0x3Fu);
        }
        length = n;
        return true;
    }

private:
    std::array<std::string, 128> m_toUtf8;
    // Indexed by code point; 0 where the code page has no byte for it. The
    // highest code point the page holds is U+2122.
    std::array<unsigned char, 0x2200> m_fromCodePoint{};
    // Every two-byte sequence, Cyrillic among them, looked up in one step by
    // the eleven bits it carries; 0 where they would make an overlong one.
    std::array<unsigned char, 0x800> m_fromPairBits{};
};

const Cp1251Tables& Tables()
{
    static const Cp1251Tables tables;
    return tables;
}

} // namespace

Text Utf8ToAnsi(std::string_view utf8)
{
    const Cp1251Tables& tables = Tables();
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    // Every character, or refused byte run, becomes one byte: never longer.
    std::string out(size, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    const unsigned char* at = in;
    const unsigned char* const end = in + size;
    while (at < end) {
        // Eight bytes at a time where they are all ASCII or four two-byte
        // characters: a character's byte then no longer waits for the one
        // before it to be read, which is what a page's conversion costs.
        if (end - at >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                std::memcpy(dst, &word, sizeof word);
                at += 8;
                dst += 8;
                continue;
            }
            if (tables.FromFourPairs(word, dst)) {
                at += 8;
                dst += 4;
                continue;
            }
        }
        const unsigned lead = *at;
        if (lead < 0x80) {
            *dst++ = static_cast<unsigned char>(lead);
            ++at;
            continue;
        }
        // Two-byte sequences, Cyrillic among them, are nearly all a page holds.
        if (lead - 0xC2u < 30u && end - at > 1 && (at[1] ^ 0x80u) < 0x40u) {
            *dst++ = static_cast<unsigned char>(tables.FromTwoBytes(static_cast<unsigned char>(lead), at[1]));
            at += 2;
            continue;
        }
        const auto left = static_cast<std::size_t>(end - at);
        char32_t codePoint = 0;
        std::size_t length = 0;
        if (Cp1251Tables::Utf8Sequence(at, left, codePoint, length)) {
            *dst++ = static_cast<unsigned char>(tables.FromCodePoint(codePoint));
            at += length;
        } else {
            // One "?" for what looks like one character (a lead byte and its
            // continuation bytes), or else for the one byte.
            *dst++ = '?';
            at += std::max<std::size_t>(1, Cp1251Tables::SequenceShape(at, left));
        }
    }
    out.resize(static_cast<std::size_t>(dst - reinterpret_cast<unsigned char*>(out.data())));
    return Text(std::move(out));
}

std::string AnsiToUtf8(const Text& ansi)
{
    const Cp1251Tables& tables = Tables();
    std::string out;
    out.reserve(ansi.bytes().size() + ansi.bytes().size() / 2);
    for (const char c : ansi.bytes()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            out += tables.ToUtf8(byte);
    }
    return out;
}
