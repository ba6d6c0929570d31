#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log_format.h"

namespace {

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
    EXPECT_EQ(FormatLogLine(stamp, "a", "b", "c"), Text("03/15/12 09:05:07 - a b c \r\n"));
    EXPECT_EQ(FormatLogLine(stamp, "first", "", ""), Text("03/15/12 09:05:07 - first   \r\n"));
    EXPECT_EQ(FormatLogLine(stamp, "", "", ""), Text("03/15/12 09:05:07 -    \r\n"));
    EXPECT_EQ(FormatBalloonText(stamp, "IP", "a.ru"), Text("03/15/12 09:05:07 - IP a.ru"));
}

TEST(LogLimit, ZeroKeepsOneKilobyteInTheWindow)
{
    EXPECT_EQ(LogLimitBytes(0), 1024);
    EXPECT_EQ(LogLimitBytes(2), 2048);
    EXPECT_EQ(LogLimitBytes(10000), 10240000);
    EXPECT_EQ(LogLimitBytes(2147483647), 2147483647LL * 1024); // no overflow from a hand-edited file
}

TEST(LogTrim, DropsOnlyTheOldestLineWhenOverTheLimit)
{
    const Text text("one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(DropOldestLineIfOver(text, 100), text);                  // under: untouched
    EXPECT_EQ(DropOldestLineIfOver(text, text.length()), text);        // at the limit: untouched
    EXPECT_EQ(DropOldestLineIfOver(text, 3), Text("two\r\nthree\r\n")); // far over: still one line
    EXPECT_EQ(DropOldestLineIfOver(Text(""), 0), Text(""));
}

class RewriteFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() / ("corvinet-log-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        m_path = (m_dir / "log.inf").string();
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::filesystem::path m_dir;
    std::string m_path;
};

TEST_F(RewriteFile, ReplacesTheWholeFileWithTheExactBytes)
{
    ASSERT_TRUE(RewriteFileSafely(m_path.c_str(), Text("a long first version\r\n")));
    ASSERT_TRUE(RewriteFileSafely(m_path.c_str(), Text(std::string("new\r\n\0x", 7))));
    EXPECT_EQ(Read(), std::string("new\r\n\0x", 7));
    EXPECT_FALSE(std::filesystem::exists(m_path + ".tmp"));
}

TEST_F(RewriteFile, LeavesTheOldFileWhenTheNewOneCannotBeWritten)
{
    ASSERT_TRUE(RewriteFileSafely(m_path.c_str(), Text("old\r\n")));
    // A folder where the temporary file would go stops the rewrite.
    std::filesystem::create_directory(m_path + ".tmp");
    EXPECT_FALSE(RewriteFileSafely(m_path.c_str(), Text("new\r\n")));
    EXPECT_EQ(Read(), "old\r\n");
}

} // namespace
