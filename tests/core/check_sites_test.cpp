// The check_host setting read as a list of sites.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check_sites.h"
#include "core/settings.h"

namespace {

TEST(CheckHostSetting, SplitsAtBlanksAndCommasKeepsOrderAndSkipsRefusedMembers)
{
    const struct {
        const char* name;
        std::string setting;
        std::vector<Text> sites;
        std::vector<Text> refused;
        Text inForce;
    } cases[] = {
        {"not set", "", {kDefaultCheckHost}, {}, kDefaultCheckHost},
        {"one site", "127.0.0.1:8080", {"127.0.0.1:8080"}, {}, "127.0.0.1:8080"},
        {"each form of a site, in the written order",
         "https://b.example:8443, a.example http://C.example\tb.example:81",
         {"https://b.example:8443", "a.example", "http://C.example", "b.example:81"},
         {},
         "https://b.example:8443, a.example http://C.example\tb.example:81"},
        {"separators in a row, before and after",
         " ,a.example,, b.example ,",
         {"a.example", "b.example"},
         {},
         " ,a.example,, b.example ,"},
        {"a site written twice is asked once",
         "a.example b.example a.example",
         {"a.example", "b.example"},
         {},
         "a.example b.example a.example"},
        {"refused members are skipped",
         "a.example/x b.example ftp://c.example d.example:0",
         {"b.example"},
         {"a.example/x", "ftp://c.example", "d.example:0"},
         "b.example"},
        {"the usable rest is joined by blanks",
         "a.example,bad/x,b.example",
         {"a.example", "b.example"},
         {"bad/x"},
         "a.example b.example"},
        {"a line end stays inside its member",
         "a.example\r\nHost: b.example",
         {"b.example"},
         {"a.example\r\nHost:"},
         "b.example"},
        {"every member refused", "evil.example/x?y=1", {kDefaultCheckHost}, {"evil.example/x?y=1"}, kDefaultCheckHost},
        {"nothing but separators", " , ", {kDefaultCheckHost}, {" , "}, kDefaultCheckHost},
        {"no site in a zero byte",
         std::string("a.example\0b", 11),
         {kDefaultCheckHost},
         {Text(std::string("a.example\0b", 11))},
         kDefaultCheckHost},
    };
    for (const auto& c : cases) {
        const CheckHostSetting read = ReadCheckHostSetting(Text(c.setting));
        EXPECT_EQ(read.sites, c.sites) << c.name;
        EXPECT_EQ(read.refused, c.refused) << c.name;
        EXPECT_EQ(read.inForce, c.inForce) << c.name;
        // What is put in force reads back as the same sites, with nothing refused.
        const CheckHostSetting again = ReadCheckHostSetting(read.inForce);
        EXPECT_EQ(again.sites, c.sites) << c.name;
        EXPECT_TRUE(again.refused.empty()) << c.name;
    }
}

} // namespace
