/*
 * Checks Text's searching, slicing and formatting, and the conversion between UTF-8 and
 * Windows-1251 bytes. Where a rule has many edges, a table of inputs goes through one call, and
 * the failing row's inputs or name are printed. The tests share no state. Results that may hold
 * zero bytes are compared through bytes().
 */
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/text.h"

namespace {

struct FindCase {
    const char* text;
    const char* pattern;
    int from;
    int expected;
};

TEST(TextFind, FollowsTheIndexRules)
{
    // Indexes count from the start of the text, not from the search position: "bc" sought from 2
    // is found at 4. A negative start counts as 0, and an empty pattern matches at the end but not
    // past it.
    const FindCase cases[] = {
        {"abcabc", "bc", 0, 1}, {"abcabc", "bc", 2, 4}, {"abcabc", "bc", 5, -1},
        {"abcabc", "x", 0, -1}, {"abcabc", "a", -7, 0}, {"abc", "", 3, 3},
        {"abc", "", 4, -1},     {"abc", "c", 99, -1},   {"", "a", 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(c.text).find(c.pattern, c.from), c.expected) << c.text << " / " << c.pattern << " @" << c.from;
}

struct MidCase {
    int first;
    int count;
    const char* expected;
};

TEST(TextMid, ClampsNegativesAndRunsPastTheEnd)
{
    const Text text("0123456789");
    // A negative first becomes 0 and the count stays whole, so -5 with 2 gives "01".
    const MidCase cases[] = {
        {0, 3, "012"}, {7, 10, "789"}, {-5, 2, "01"}, {3, -1, ""}, {10, 1, ""}, {42, 1, ""}, {-1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.mid(c.first, c.count), Text(c.expected)) << c.first << "," << c.count;
}

TEST(TextMid, KeepsZeroBytes)
{
    // Without the explicit length the string would end at the first zero byte.
    const Text text(std::string("a\0b\0c", 5));
    EXPECT_EQ(text.mid(1, 3).bytes(), std::string("\0b\0", 3));
    EXPECT_EQ(text.find("c"), 4);
}

TEST(TextFormat, BuildsPrintfStyle)
{
    EXPECT_EQ(Text::format("<zone%i>%s</zone%i>", 3, "a.ru", 3), Text("<zone3>a.ru</zone3>"));
    EXPECT_EQ(Text::format("%s", ""), Text(""));
}

TEST(Codepage, CyrillicWordBecomesItsWindows1251Bytes)
{
    // "Привет": six letters, twelve bytes of UTF-8.
    const Text ansi = Utf8ToAnsi("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_EQ(ansi.bytes(), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(AnsiToUtf8(ansi), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
}

struct ConversionCase {
    const char* name;
    std::string utf8;
    std::string ansi;
};

TEST(Codepage, ReplacesWhatTheCodePageLacksWithQuestionMarks)
{
    // A well-formed character gives one question mark however many bytes it has, while the
    // overlong pair C0 AF gives one per byte.
    const ConversionCase cases[] = {
        {"ascii", "Current IP", "Current IP"},
        {"zero bytes pass", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"CJK",
         "x\xE4\xB8\xAD"
         "y",
         "x?y"},
        {"emoji", "\xF0\x9F\x98\x80!", "?!"},
        {"lone continuation", "a\x80z", "a?z"},
        {"truncated at end", "ok\xD0", "ok?"},
        {"overlong", "\xC0\xAF", "??"},
        {"euro sign exists", "\xE2\x82\xAC", "\x88"},
        {"yo", "\xD0\x81\xD1\x91", "\xA8\xB8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToAnsi(c.utf8).bytes(), c.ansi) << c.name;
}

TEST(Codepage, AnsiLiteralsOfTheProgram)
{
    EXPECT_EQ(Ansi("Ваш IP:").bytes(), "\xC2\xE0\xF8 IP:");
    // Windows-1251 assigns no character to 0x98.
    EXPECT_EQ(AnsiToUtf8(Text("\x98")), "?");
}

} // namespace
