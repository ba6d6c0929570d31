// Settings given as TAG=VALUE on a command line: the form's rules, the code
// page config.ini is in, and refusals that name the tag and its rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setting_assignment.h"

namespace {

// One table serves both outcomes. A row with an empty refusal must be accepted and give exactly
// the values in stored; a row with a refusal must be turned down with a message that contains that
// text. Limits are covered from both sides, as check_t=120 passes and check_t=121 does not, so a
// changed limit needs both rows changed.
TEST(TakeSettingAssignment, AcceptsWhatTheFormAcceptsAndNamesTheRuleOtherwise)
{
    struct Case {
        std::string input;
        // Bytes as the settings keep them, one element per value: user=Иван comes in as UTF-8 and
        // is stored as four single bytes.
        std::vector<std::string> stored; // Windows-1251; empty with a refusal
        // Empty means the input must be accepted. The row zones= has both fields empty and so
        // expects an accepted list without entries, which differs from user= with its one empty
        // value.
        std::string refusal;             // a part of it
    };
    const Case cases[] = {
        {"user=demo", {"demo"}, ""},
        {"user=Иван", {"\xC8\xE2\xE0\xED"}, ""},
        {"user=", {""}, ""},
        {"user=a=b", {"a=b"}, ""},
        {"user=\xE4\xB8\xAD", {}, "user takes only characters Windows-1251 has"},
        {"user=a\nb", {}, "user takes one line without control characters"},
        {"check_t=0", {"0"}, ""},
        {"check_t= 120 ", {"120"}, ""},
        {"check_t=121", {}, "check_t takes an integer between 0 and 120"},
        {"check_t=-1", {}, "check_t takes an integer between 0 and 120"},
        {"check_t=five", {}, "check_t takes an integer"},
        {"check_t=", {}, "check_t takes an integer"},
        {"notyfy_t=-7", {"-7"}, ""},
        {"notyfy_t=99999999999", {"2147483647"}, ""},
        {"notyfy_t=x", {}, "notyfy_t takes an integer"},
        {"hide=1", {"1"}, ""},
        {"hide=2", {}, "hide takes 0 or 1"},
        {"hide=yes", {}, "hide takes 0 or 1"},
        {"log_size=10000", {"10000"}, ""},
        {"log_size=10001", {}, "log_size takes an integer between 0 and 10000"},
        {"zones=a.example,b.example", {"a.example", "b.example"}, ""},
        {"zones=a.example, b.example", {"a.example", "b.example"}, ""},
        {"zones=", {}, ""},
        {"zones=a,,b", {}, "zones takes at most 20 zone names"},
        {"zones=a b", {}, "without spaces"},
        {"zones=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21", {}, "at most 20"},
        {"check_host=https://ip.example:8443", {"https://ip.example:8443"}, ""},
        {"check_host=", {""}, ""},
        {"check_host=ip.example, https://ip2.example:8443", {"ip.example, https://ip2.example:8443"}, ""},
        {"check_host=ftp://ip.example", {}, "check_host takes sites separated by blanks or commas"},
        {"check_host=ip.example ftp://ip2.example", {}, "check_host takes sites"},
        {"service_host=dns.example.net", {"dns.example.net"}, ""},
        {"service_host=http://", {}, "service_host takes host, host:port"},
        {"check_host=a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", {"a0 a1 a2 a3 a4 a5 a6 a7 a8 a9"}, ""},
        {"check_host=a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10", {}, "check_host takes at most 10 sites"},
        {"check_host=a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 ftp://x", {}, "check_host takes at most 10 sites"},
        {"watch=0", {"0"}, ""},
        {"watch=1", {"1"}, ""},
        {"watch=2", {}, "watch takes 0 or 1"},
        {"watch=off", {}, "watch takes 0 or 1"},
        {"watch=-1", {}, "watch takes 0 or 1"},
        {"router=192.168.1.1", {"192.168.1.1"}, ""},
        {"router=", {""}, ""},
        {"router=router.lan", {}, "router takes the router's IPv4 address"},
        {"router=192.168.1.1:5351", {}, "router takes the router's IPv4 address"},
        {"router= 192.168.1.1", {}, "router takes the router's IPv4 address"},
        // No router sends from these: its announcements would never be heard.
        {"router=0.0.0.0", {}, "router takes the router's IPv4 address"},
        {"router=255.255.255.255", {}, "router takes the router's IPv4 address"},
        {"router=224.0.0.1", {}, "router takes the router's IPv4 address"},
        {"router=239.255.255.250", {}, "router takes the router's IPv4 address"},
        {"router=127.0.0.1", {"127.0.0.1"}, ""},
        {"router=223.255.255.254", {"223.255.255.254"}, ""},
        {"pwd=secret", {}, "pwd is set with --set-password"},
        {"colour=red", {}, "no setting is named colour; the settings are user, check_t"},
        {"check_t", {}, "TAG=VALUE expected"},
        // Nothing that config.ini could read as a tag, in any setting.
        {"user=x<zone0>evil.example</zone0>", {}, "user takes no < or >"},
        {"user=a<b", {}, "user takes no < or >"},
        {"user=a>b", {}, "user takes no < or >"},
        {"zones=a.example,<zone5>b", {}, "zones takes no < or >"},
        {"check_host=ip.example<x>", {}, "check_host takes no < or >"},
        {"service_host=dns.example</service_host>", {}, "service_host takes no < or >"},
        {"check_t=5</check_t>", {}, "check_t takes no < or >"},
        {"notyfy_t=5\r", {}, "notyfy_t takes an integer"},
        {"log_size=\n64", {}, "log_size takes an integer"},
        {"zones=a.example\r\n<zone1>", {}, "zones takes no < or >"},
        {"service_host=dns.example\r\n", {}, "service_host takes one line without control characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const AssignmentResult result = TakeSettingAssignment(c.input);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(result.assignment);
            // Searching for a part leaves the rest of the message free to change; the full text is
            // printed on a mismatch.
            EXPECT_NE(result.refusal.find(c.refusal), std::string::npos) << result.refusal;
            continue;
        }
        // The lines below dereference the assignment, so a missing one has to end the test here
        // instead of being noted and passed over.
        ASSERT_TRUE(result.assignment) << result.refusal;
        // The tag ends at the first equals sign: user=a=b gives the tag user and the value a=b.
        EXPECT_EQ(result.assignment->tag, c.input.substr(0, c.input.find('=')));
        std::vector<std::string> stored;
        // Comparing the raw bytes checks the code page as well as the text.
        for (const Text& value : result.assignment->values)
            stored.push_back(value.bytes());
        EXPECT_EQ(stored, c.stored);
    }
}

// Each input carries a piece of text that must not turn up in the refusal, whether the tag is
// known, unknown or absent. The last row puts the escape byte in the tag, a part that another
// refusal does repeat, as for colour.
TEST(TakeSettingAssignment, ARefusalNeverSaysTheValueBack)
{
    // A password typed where it does not belong, and what a terminal would
    // take as its commands.
    const struct {
        std::string input;
        std::string unsaid;
    } cases[] = {
        {"pwd=hunter2<zone0>", "hunter2"},
        {"pwd=hunter2", "hunter2"},
        {"hunter2", "hunter2"},
        {"user=hunter2\x1b]0;x\x07", "hunter2"},
        {"check_t=hunter2", "hunter2"},
        {"zones=hunter2<", "hunter2"},
        {"\x1b[2J=1", "\x1b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unsaid);
        const AssignmentResult result = TakeSettingAssignment(c.input);
        EXPECT_FALSE(result.assignment);
        // Without this an empty message would pass the next check, since it contains nothing at
        // all.
        EXPECT_FALSE(result.refusal.empty());
        EXPECT_EQ(result.refusal.find(c.unsaid), std::string::npos) << result.refusal;
    }
}

} // namespace
