/*
 * Checks the settings text from both ends: single values and integers taken out of it, whole files
 * parsed into ConfigValues, such values built back into a file's bytes, and the file read from
 * disk. File bytes pass through ConfigTextFromFile before ParseConfigText, so the parser sees
 * lines that end in a bare line feed. Values and ManyZones make the inputs and expected results,
 * and ExpectSame compares two ConfigValues for the parsing and round-trip tests. The disk tests
 * write under the test temporary folder and remove what they made.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config_text.h"

namespace {

struct TagCase {
    const char* text;
    const char* name;
    const char* expected;
};

TEST(GetTagValue, TakesTheTextBetweenTheFirstTagsOfTheName)
{
    // With no opening tag the search result -1 plus the six characters of "<user>" gives index 5,
    // so "0123456789</user>" yields "56789". A missing closing tag, or one that stands before the
    // opening tag, yields an empty text instead.
    const TagCase cases[] = {
        {"<user>bob</user>", "user", "bob"},
        {"x\n<user>a</user>\n<user>b</user>", "user", "a"},
        {"<user></user>", "user", ""},
        {"<user>bob", "user", ""},              // no closing tag
        {"nothing here", "user", ""},           // neither tag
        {"</user>x<user>y", "user", ""},        // closing before opening
        {"0123456789</user>", "user", "56789"}, // no opening tag: counted from -1 + its length
        {"<user>a\nb</user>", "user", "a\nb"},  // across lines
        {"<zone1>a</zone1><zone10>b</zone10>", "zone1", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTagValue(c.text, c.name), Text(c.expected)) << c.text;
}

struct IntegerCase {
    const char* text;
    int expected;
};

TEST(ReadInteger, ReadsLikeAtoi)
{
    // Out-of-range numbers stop at the nearest int limit: 2147483648 gives INT_MAX and not a
    // wrapped negative. A sign counts only directly before a digit, so "- 5" is 0, and reading
    // ends at the first character that is no digit.
    const IntegerCase cases[] = {
        {"42", 42},
        {"  -7x", -7},
        {"+3", 3},
        {"", 0},
        {"abc", 0},
        {"\t\r\n 5", 5},
        {"1 2", 1},
        {"- 5", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999999999999", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"007", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadInteger(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ConfigTextFromFile, EndsEveryLineInOneLineFeed)
{
    // A last line without an end gains a line feed, as "a\r\nb" becomes "a\nb\n", but an empty
    // file stays empty and does not turn into one blank line.
    EXPECT_EQ(ConfigTextFromFile("a\r\nb\r\n"), Text("a\nb\n"));
    EXPECT_EQ(ConfigTextFromFile("a\nb\n"), Text("a\nb\n"));
    EXPECT_EQ(ConfigTextFromFile("a\r\nb"), Text("a\nb\n"));
    EXPECT_EQ(ConfigTextFromFile(""), Text(""));
    EXPECT_EQ(ConfigTextFromFile("\n\n"), Text("\n\n"));
    // Only the carriage return right before a line feed belongs to the line end.
    EXPECT_EQ(ConfigTextFromFile("a\rb\r\r\nc\r"), Text("a\rb\r\nc\r\n"));
}

struct FileCase {
    const char* name;
    std::string file;
    ConfigValues expected;
};

// Sets neither the hosts nor watch and router, so they stay absent; a case that needs one of them
// sets it on the result.
ConfigValues Values(const char* user, const char* pwd, int check, int notify, int hide, int log,
                    std::vector<Text> zones)
{
    ConfigValues v;
    v.user = user;
    v.password = pwd;
    v.checkMinutes = check;
    v.notifySeconds = notify;
    v.hide = hide;
    v.logSizeKb = log;
    v.zones = std::move(zones);
    return v;
}

// Numbers the zones from 0 without a gap, since the parser's walk ends at the first missing
// number. A count of 21 writes zone0 to zone20, one more than the parser keeps.
std::string ManyZones(int count)
{
    std::string file = "<user>u</user>";
    for (int i = 0; i < count; ++i)
        file += "\r\n<zone" + std::to_string(i) + ">z" + std::to_string(i) + ".ru</zone" + std::to_string(i) + ">";
    return file;
}

// Compares field by field so that a failure shows which value differs. A field added to
// ConfigValues needs a line here too, or the parsing and round-trip tests pass whatever it holds.
void ExpectSame(const ConfigValues& got, const ConfigValues& want, const char* name)
{
    EXPECT_EQ(got.user, want.user) << name;
    EXPECT_EQ(got.password, want.password) << name;
    EXPECT_EQ(got.checkMinutes, want.checkMinutes) << name;
    EXPECT_EQ(got.notifySeconds, want.notifySeconds) << name;
    EXPECT_EQ(got.hide, want.hide) << name;
    EXPECT_EQ(got.logSizeKb, want.logSizeKb) << name;
    EXPECT_EQ(got.zones, want.zones) << name;
    EXPECT_EQ(got.checkHost, want.checkHost) << name;
    EXPECT_EQ(got.serviceHost, want.serviceHost) << name;
    EXPECT_EQ(got.watch, want.watch) << name;
    EXPECT_EQ(got.router, want.router) << name;
}

TEST(ParseConfigText, FilesGiveTheirValues)
{
    const std::string crlf = "<user>bob</user>\r\n<pwd>pw</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>3</notyfy_t>\r\n"
                             "<hide>1</hide>\r\n<log_size>100</log_size>\r\n<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>";
    std::string lf = crlf;
    // Each pass finds the first carriage return still left and erases it; the loop ends when find
    // reports none.
    for (std::size_t at; (at = lf.find('\r')) != std::string::npos;)
        lf.erase(at, 1);
    const ConfigValues usual = Values("bob", "pw", 5, 3, 1, 100, {"a.ru", "b.ru"});

    // What 21 zones must leave: z0.ru to z19.ru, with z20.ru dropped.
    std::vector<Text> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(Text("z" + std::to_string(i) + ".ru"));

    ConfigValues withHosts = Values("", "", 0, 0, 0, 0, {});
    withHosts.checkHost = Text("127.0.0.1:8080");
    withHosts.serviceHost = Text("dns.example");

    ConfigValues watchOff = Values("", "", 0, 0, 0, 0, {});
    watchOff.watch = 0;
    watchOff.router = Text("192.168.1.1");
    // Present with the value 0, which differs from the absent watch of a file that has no such
    // element.
    ConfigValues watchEmpty = Values("", "", 0, 0, 0, 0, {});
    watchEmpty.watch = 0;
    ConfigValues watchOn = Values("", "", 0, 0, 0, 0, {});
    watchOn.watch = 1;

    // In the walk case zone2 is missing, so zone3 is not reached although it is there. The
    // out-of-order case gives the same result as the usual file because values are looked up by
    // tag and not by line.
    const FileCase cases[] = {
        {"CR LF", crlf, usual},
        {"bare LF", lf, usual},
        {"any order, any line",
         "<log_size>100</log_size><hide>1</hide>\n<zone1>b.ru</zone1> <zone0>a.ru</zone0>\n"
         "x<notyfy_t>3</notyfy_t><check_t>5</check_t><pwd>pw</pwd><user>bob</user>",
         usual},
        {"missing tags", "<user>bob</user>", Values("bob", "", 0, 0, 0, 0, {})},
        {"empty file", "", Values("", "", 0, 0, 0, 0, {})},
        {"numbers read like atoi",
         "<check_t> 12min</check_t><notyfy_t>-4</notyfy_t><hide>x</hide>"
         "<log_size>99999999999</log_size>",
         Values("", "", 12, -4, 0, INT_MAX, {})},
        {"walk stops at the first missing number", "<zone0>a</zone0><zone1>b</zone1><zone3>d</zone3>",
         Values("", "", 0, 0, 0, 0, {"a", "b"})},
        {"zone0 at the very start counts", "<zone0>a.ru</zone0>\n<user>u</user>",
         Values("u", "", 0, 0, 0, 0, {"a.ru"})},
        {"21 zones give 20", ManyZones(21), Values("u", "", 0, 0, 0, 0, twenty)},
        {"an empty zone name is a zone", "<zone0></zone0>", Values("", "", 0, 0, 0, 0, {""})},
        {"hosts", "<check_host>127.0.0.1:8080</check_host>\n<service_host>dns.example</service_host>", withHosts},
        {"empty hosts are no hosts", "<check_host></check_host><service_host>", Values("", "", 0, 0, 0, 0, {})},
        {"watching off, a router named", "<watch>0</watch>\n<router>192.168.1.1</router>", watchOff},
        {"watching on, written out", "<watch>1</watch>", watchOn},
        {"an empty watch element reads as 0, an empty router as none", "<watch></watch><router></router>", watchEmpty},
    };
    for (const auto& c : cases)
        ExpectSame(ParseConfigText(ConfigTextFromFile(c.file)), c.expected, c.name);
}

TEST(BuildConfigFile, WritesTheKnownLayoutByteForByte)
{
    ConfigValues v = Values("bob", "cv1:AAAA", 7, 5, 1, 100, {"a.ru", "b.ru"});
    EXPECT_EQ(BuildConfigFile(v),
              "<user>bob</user>\r\n<pwd>cv1:AAAA</pwd>\r\n<check_t>7</check_t>\r\n"
              "<notyfy_t>5</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>100</log_size>\r\n"
              "<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>");

    // CR LF stands between elements and not after the last one, so without zones the file ends
    // right at </log_size>.
    v.zones.clear();
    EXPECT_EQ(BuildConfigFile(v),
              "<user>bob</user>\r\n<pwd>cv1:AAAA</pwd>\r\n<check_t>7</check_t>\r\n"
              "<notyfy_t>5</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>100</log_size>");

    v.zones = {"a.ru"};
    v.checkHost = Text("127.0.0.1:8080");
    v.serviceHost = Text("dns.example");
    EXPECT_EQ(BuildConfigFile(v),
              "<user>bob</user>\r\n<pwd>cv1:AAAA</pwd>\r\n<check_t>7</check_t>\r\n"
              "<notyfy_t>5</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>100</log_size>\r\n"
              "<zone0>a.ru</zone0>\r\n<check_host>127.0.0.1:8080</check_host>\r\n"
              "<service_host>dns.example</service_host>");

    // An absent host leaves out its whole line, not just its value, so service_host follows the
    // last zone directly.
    v.checkHost.reset();
    const std::string onlyService = BuildConfigFile(v);
    EXPECT_TRUE(onlyService.ends_with("</zone0>\r\n<service_host>dns.example</service_host>")) << onlyService;

    // The watch's elements come last, each only when present.
    v.watch = 0;
    v.router = Text("192.168.1.1");
    const std::string watching = BuildConfigFile(v);
    EXPECT_TRUE(watching.ends_with("<service_host>dns.example</service_host>\r\n<watch>0</watch>\r\n"
                                   "<router>192.168.1.1</router>"))
        << watching;
    v.watch.reset();
    EXPECT_TRUE(BuildConfigFile(v).ends_with("</service_host>\r\n<router>192.168.1.1</router>"));
}

TEST(BuildConfigFile, ReadsBackToTheSameValues)
{
    // Picks values that are easy to lose on the way: bytes that are not valid UTF-8, a negative
    // number and the largest int. Twenty zones are the most the parser keeps; a 21st would be
    // written or dropped but could not come back.
    ConfigValues v = Values("\xC8\xE2\xE0\xED", "cv1:x+/=", -3, 2147483647, 0, 0, {});
    for (int i = 0; i < 20; ++i)
        v.zones.push_back(Text("z" + std::to_string(i)));
    v.serviceHost = Text("localhost:1");
    v.watch = 0;
    v.router = Text("10.0.0.138");
    ExpectSame(ParseConfigText(ConfigTextFromFile(BuildConfigFile(v))), v, "round trip");
}

TEST(ReadConfigFile, ReadsARegularFileAndSaysWhyNotOtherwise)
{
    const std::string path = ::testing::TempDir() + "config_text_test.ini";
    // The length is given because the text holds a NUL: 14 characters of element, CR LF, then NUL
    // and 0xFF make 18. Without it the string would end before the NUL.
    const std::string content("<user>a</user>\r\n\0\xFF", 18);
    // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
    // file is read.
    std::ofstream(path, std::ios::binary) << content;
    std::string bytes = "stale";
    EXPECT_EQ(ReadConfigFile(path, bytes).status, ConfigReadStatus::Ok);
    EXPECT_EQ(bytes, content);
    // Removed here so that the same path serves as the missing file in the table below.
    std::remove(path.c_str());

    const std::string loop = ::testing::TempDir() + "config_text_test.loop";
    // A link left by an earlier run would make symlink fail with EEXIST. The link names itself, so
    // opening it ends in ELOOP.
    std::remove(loop.c_str());
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    struct Case {
        std::string path;
        ConfigReadStatus status;
        int error;
    };
    // The error is the errno of the call that failed; it is 0 where nothing failed and the path
    // was refused for what it is.
    const Case cases[] = {
        {path, ConfigReadStatus::Missing, ENOENT},
        {::testing::TempDir(), ConfigReadStatus::Folder, 0},
        {"/dev/null", ConfigReadStatus::NotRegular, 0},
        {loop, ConfigReadStatus::CannotOpen, ELOOP},
        // Opens as a regular file, then fails to read: this process's memory
        // from address 0, which is never mapped.
        {"/proc/self/mem", ConfigReadStatus::ReadFailed, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Filled anew each round, so the empty result below shows that a failed read clears what
        // the caller had there.
        bytes = "stale";
        const ConfigRead read = ReadConfigFile(c.path, bytes);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(bytes, "");
    }
    std::remove(loop.c_str());

    // Up to the limit a file is read whole; one byte more is no settings file.
    std::ofstream(path, std::ios::binary) << std::string(kConfigMaxBytes, 'x');
    EXPECT_EQ(ReadConfigFile(path, bytes).status, ConfigReadStatus::Ok);
    EXPECT_EQ(bytes.size(), kConfigMaxBytes);
    // Appends a single byte to the file of exactly kConfigMaxBytes, which puts it just past the
    // limit.
    std::ofstream(path, std::ios::binary | std::ios::app) << 'x';
    EXPECT_EQ(ReadConfigFile(path, bytes).status, ConfigReadStatus::TooLarge);
    EXPECT_EQ(bytes, "");
    std::remove(path.c_str());
}

TEST(ReadConfigFile, AFileWithoutReadPermissionSaysSo)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file whatever its mode";
    const std::string path = ::testing::TempDir() + "config_text_test.closed";
    std::ofstream(path, std::ios::binary) << "<user>a</user>";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    std::string bytes;
    const ConfigRead read = ReadConfigFile(path, bytes);
    EXPECT_EQ(read.status, ConfigReadStatus::CannotOpen);
    EXPECT_EQ(read.error, EACCES);
    // Removing a file needs write permission on its folder, not on the file, so mode 0 does not
    // stop it.
    std::remove(path.c_str());
}

} // namespace
