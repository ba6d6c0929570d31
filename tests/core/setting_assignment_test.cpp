// Settings given as TAG=VALUE on a command line: the form's rules, the code
// page config.ini is in, and refusals that name the tag and its rule.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/setting_assignment.h"

namespace {

TEST(TakeSettingAssignment, AcceptsWhatTheFormAcceptsAndNamesTheRuleOtherwise)
{
    struct Case {
        std::string input;
        std::vector<std::string> stored; // Windows-1251; empty with a refusal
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
        {"hide=2", {}, "hide takes an integer between 0 and 1"},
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
        {"watch=0", {"0"}, ""},
        {"watch=1", {"1"}, ""},
        {"watch=2", {}, "watch takes an integer between 0 and 1"},
        {"watch=off", {}, "watch takes an integer"},
        {"router=192.168.1.1", {"192.168.1.1"}, ""},
        {"router=", {""}, ""},
        {"router=router.lan", {}, "router takes the router's IPv4 address"},
        {"router=192.168.1.1:5351", {}, "router takes the router's IPv4 address"},
        {"router= 192.168.1.1", {}, "router takes the router's IPv4 address"},
        {"pwd=secret", {}, "pwd is set with --set-password"},
        {"colour=red", {}, "no setting is named colour; the settings are user, check_t"},
        {"check_t", {}, "TAG=VALUE expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const AssignmentResult result = TakeSettingAssignment(c.input);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(result.assignment);
            EXPECT_NE(result.refusal.find(c.refusal), std::string::npos) << result.refusal;
            continue;
        }
        ASSERT_TRUE(result.assignment) << result.refusal;
        EXPECT_EQ(result.assignment->tag, c.input.substr(0, c.input.find('=')));
        std::vector<std::string> stored;
        for (const Text& value : result.assignment->values)
            stored.push_back(value.bytes());
        EXPECT_EQ(stored, c.stored);
    }
}

} // namespace
