/*
 * Checks the log's text rules by comparing results byte for byte: how a time becomes a stamp, how
 * a stamp and its parts become a line ending in CR LF, how many bytes a limit in kilobytes allows,
 * which old lines go when the text outgrows it, and how line ends change between CR LF and LF. The
 * trimming tests build on one text of ten equal lines, so an expected result is a slice at a
 * multiple of ten bytes. The tests share no changing state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/line_ends.h"
#include "core/log_format.h"

namespace {

// std::tm counts years from 1900 and months from 0, so At(2012, 3, 15, ...) stores 112 and 2. The
// fields not set here, such as the weekday, stay zero.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm at{};
    at.tm_year = year - 1900;
    at.tm_mon = month - 1;
    at.tm_mday = day;
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    return at;
}

TEST(LogStamp, TwoDigitFieldsWithLeadingZeros)
{
    const struct {
        std::tm at;
        const char* stamp;
    } cases[] = {
        {At(2012, 3, 15, 9, 5, 7), "03/15/12 09:05:07"},
        {At(2000, 1, 1, 0, 0, 0), "01/01/00 00:00:00"},
        {At(1999, 12, 31, 23, 59, 59), "12/31/99 23:59:59"},
        {At(2026, 10, 9, 13, 40, 1), "10/09/26 13:40:01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatStamp(c.at), Text(c.stamp));
}

TEST(LogLine, KeepsEveryBlankEvenAroundEmptyParts)
{
    const Text stamp("03/15/12 09:05:07");
    // Four blanks follow the dash whatever the parts hold: one before each part and one before CR
    // LF. With three empty parts they stand side by side.
    EXPECT_EQ(FormatLogLine(stamp, "a", "b", "c"), Text("03/15/12 09:05:07 - a b c \r\n"));
    EXPECT_EQ(FormatLogLine(stamp, "first", "", ""), Text("03/15/12 09:05:07 - first   \r\n"));
    EXPECT_EQ(FormatLogLine(stamp, "", "", ""), Text("03/15/12 09:05:07 -    \r\n"));
    // The balloon text shares the stamp and dash but has neither the closing blank nor CR LF.
    EXPECT_EQ(FormatBalloonText(stamp, "IP", "a.ru"), Text("03/15/12 09:05:07 - IP a.ru"));
}

TEST(LogLimit, ZeroKeepsOneKilobyteInTheWindow)
{
    EXPECT_EQ(LogLimitBytes(0), 1024);
    EXPECT_EQ(LogLimitBytes(2), 2048);
    EXPECT_EQ(LogLimitBytes(10000), 10240000);
    // The LL makes the expected product 64 bits wide: 2,199,023,254,528 does not fit in an int.
    EXPECT_EQ(LogLimitBytes(2147483647), 2147483647LL * 1024); // no overflow from a hand-edited file
}

// Ten lines of ten bytes each: "line 0 x\r\n" to "line 9 x\r\n".
Text TenLines()
{
    Text text;
    for (int i = 0; i < 10; ++i)
        text += Text::format("line %d x\r\n", i);
    return text;
}

TEST(LogTrim, DropsWholeOldLinesInOneBatchDownToTheKeptShare)
{
    const Text ten = TenLines();
    // The slices below count on ten bytes a line; if this fails, their offsets mean nothing.
    ASSERT_EQ(ten.length(), 100);
    const Text last("line 9 x\r\n");
    // Trimming starts only above the limit, then goes on until the rest fits the kept share. For a
    // limit of 50 the share is 45 bytes, so six lines go and 40 bytes stay. For 99 at 91 % it is
    // 90 bytes, which nine lines fill exactly. The last line is kept even when it alone is over
    // the limit.
    const struct {
        const char* name;
        Text text;
        std::int64_t limit;
        int keepPercent;
        Text expected;
    } cases[] = {
        {"under the limit: untouched", ten, 101, 90, ten},
        {"at the limit: untouched", ten, 100, 90, ten},
        // 90 % of 99 is 89 bytes: one line out leaves 90, two leave 80.
        {"one byte over: two lines go", ten, 99, 90, ten.mid(20, 80)},
        {"exactly the kept share stays", ten, 99, 91, ten.mid(10, 90)},
        {"far over: down to the share at once", ten, 50, 90, ten.mid(60, 40)},
        {"the newest line stays, however long", ten, 5, 90, last},
        {"one line over the limit stays", last, 5, 90, last},
        {"a line longer than the share", Text("a\r\n") + Text(std::string(30, 'b')) + "\r\n", 20, 90,
         Text(std::string(30, 'b')) + "\r\n"},
        // Only CR LF ends a line: what the user typed without one belongs to
        // the line it runs into, and a bare LF or CR splits nothing.
        {"bare LF and CR are inside a line", Text("a\nb\rc\r\nlast\r\n"), 10, 90, Text("last\r\n")},
        {"typed text goes with the line it runs into", Text("typed") + ten, 100, 90, ten.mid(10, 90)},
        {"a last line without CR LF stays", ten + "tail", 100, 90, ten.mid(20, 80) + "tail"},
        {"empty text, no room at all", Text(""), 0, 90, Text("")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DropOldestLines(c.text, c.limit, c.keepPercent), c.expected) << c.name;
}

TEST(LogTrim, TheNewestEntryStaysWholeWhateverLineEndsItHolds)
{
    const Text ten = TenLines();
    // An account name from config.ini with a line end of its own.
    const Text entry("03/15/12 09:05:07 - a\r\nb , refused \r\n");
    // The size tells the trimming where the newest entry begins, since the CR LF inside it would
    // otherwise pass for the end of an older line. The entry has 37 bytes, so a share of 90 leaves
    // room for five of the old lines: 87 bytes in all.
    const std::size_t entryBytes = entry.bytes().size();
    EXPECT_EQ(DropOldestLines(ten + entry, 100, 90, entryBytes), ten.mid(50, 50) + entry);
    EXPECT_EQ(DropOldestLines(ten + entry, 5, 90, entryBytes), entry);
    EXPECT_EQ(DropOldestLines(entry, 5, 90, entryBytes), entry);
}

TEST(LogTrim, TheLargestLimitsComputeTheirShareWithoutOverflow)
{
    const Text ten = TenLines();
    const std::int64_t largest = LogLimitBytes(2147483647);
    EXPECT_EQ(DropOldestLines(ten, largest, 90), ten);
    // 10,000 KB: the share is 9,216,000 bytes, to the byte.
    const std::int64_t limit = LogLimitBytes(10000);
    const Text line(std::string(998, 'x') + "\r\n");
    Text big;
    // 10,241 lines of 1,000 bytes are just 1,000 bytes over the limit of 10,240,000. The share
    // holds exactly 9,216 lines, so 1,025 go at once.
    for (int i = 0; i < 10241; ++i)
        big += line;
    ASSERT_GT(big.length(), limit);
    EXPECT_EQ(DropOldestLines(big, limit, 90).length(), 9216000);
}

TEST(LineEnds, ConvertBetweenTheLogsCrLfAndTheWidgetsLf)
{
    // These pairs convert both ways without loss, because each CR stands right before an LF and
    // each LF right after a CR.
    const struct {
        std::string crlf;
        std::string lf;
    } both[] = {
        {"", ""},
        {"a\r\nb", "a\nb"},
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"\r\n\r\n", "\n\n"},
        {"no line end", "no line end"},
    };
    for (const auto& c : both) {
        EXPECT_EQ(CrLfToLf(c.crlf), c.lf) << c.crlf;
        EXPECT_EQ(LfToCrLf(c.lf), c.crlf) << c.lf;
    }

    // One way only: a CR on its own stays, and an LF always gains a CR.
    const struct {
        // Only the CR directly before an LF goes, so two CRs and an LF still keep one CR.
        std::string in;
        std::string out;
    } toLf[] = {{"a\rb", "a\rb"}, {"\r\r\n", "\r\n"}, {"a\n", "a\n"}, {"end\r", "end\r"}};
    for (const auto& c : toLf)
        EXPECT_EQ(CrLfToLf(c.in), c.out) << c.in;
    // LfToCrLf does not look for a CR already there, so text that has CR LF comes out with CR CR
    // LF. The strings with a zero byte are given their length, as a plain literal would end at
    // that byte.
    const struct {
        std::string in;
        std::string out;
    } toCrLf[] = {
        {"a\r\nb", "a\r\r\nb"}, {"\n", "\r\n"}, {"a\rb", "a\rb"}, {std::string("\0\n", 2), std::string("\0\r\n", 3)}};
    for (const auto& c : toCrLf)
        EXPECT_EQ(LfToCrLf(c.in), c.out) << c.in;
}

} // namespace
