// The check_host setting read as a list of sites.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check_sites.h"
#include "core/settings.h"

namespace {

// Checks one table of settings against five results at once: the sites to ask, the members
// refused, the text put in force, the count left unread, and whether no usable site was left. Each
// row is read twice, since the text in force must itself be a setting that gives the same sites.
TEST(CheckHostSetting, SplitsAtBlanksAndCommasKeepsOrderSkipsRefusedMembersAndReadsTenAtMost)
{
    // A megabyte of distinct sites, and one of a single site over and over.
    std::string manySites;
    // Counts the members written, because the number that fit in a megabyte depends on how many
    // digits each one has. The row for this text derives its expected ignored count from it.
    std::size_t manyCount = 0;
    // The number in each name keeps the members distinct, so no repeat shortens the list. The text
    // ends in a comma, which adds no member: exactly manyCount of them are there to be read or
    // ignored.
    while (manySites.size() < 1024 * 1024)
        manySites += "s" + std::to_string(manyCount++) + ".example,";
    std::vector<Text> firstTen;
    // The text expected in force once something was ignored: the sites read, with one blank
    // between them, whatever separators the setting used. The commas of manySites therefore come
    // back as blanks.
    Text firstTenJoined;
    for (std::size_t i = 0; i < kMaxCheckSites; ++i) {
        firstTen.push_back("s" + std::to_string(i) + ".example");
        // The blank goes before every site but the first, so the joined text neither starts nor
        // ends with one.
        firstTenJoined += (i == 0 ? "" : " ") + firstTen.back();
    }
    std::string oneSiteOften;
    std::size_t oftenCount = 0;
    // Each round adds ten bytes, so the loop ends after 104858 members. Repeats use up the limit
    // as distinct members do: ten are read and give one site, and the other 104848 count as
    // ignored.
    for (; oneSiteOften.size() < 1024 * 1024; ++oftenCount)
        oneSiteOften += "a.example ";

    // A setting with nothing refused or ignored stays in force exactly as written, stray
    // separators and repeats included. Otherwise the usable sites are joined by blanks, or the
    // default stands in when there are none. Limits count members, not sites: in the row with
    // "bad/x" first, the refused member and the repeated a.example take two of the ten places, so
    // eight sites remain and the last two members are ignored, "bad/y" without being listed as
    // refused.
    const struct {
        const char* name;
        std::string setting;
        std::vector<Text> sites;
        std::vector<Text> refused;
        Text inForce;
        std::size_t ignored;
        bool noneUsable;
    } cases[] = {
        {"not set", "", {kDefaultCheckHost}, {}, kDefaultCheckHost, 0, false},
        {"one site", "127.0.0.1:8080", {"127.0.0.1:8080"}, {}, "127.0.0.1:8080", 0, false},
        {"each form of a site, in the written order",
         "https://b.example:8443, a.example http://C.example\tb.example:81",
         {"https://b.example:8443", "a.example", "http://C.example", "b.example:81"},
         {},
         "https://b.example:8443, a.example http://C.example\tb.example:81",
         0,
         false},
        {"separators in a row, before and after",
         " ,a.example,, b.example ,",
         {"a.example", "b.example"},
         {},
         " ,a.example,, b.example ,",
         0,
         false},
        {"a site written twice is asked once",
         "a.example b.example a.example",
         {"a.example", "b.example"},
         {},
         "a.example b.example a.example",
         0,
         false},
        {"refused members are skipped",
         "a.example/x b.example ftp://c.example d.example:0",
         {"b.example"},
         {"a.example/x", "ftp://c.example", "d.example:0"},
         "b.example",
         0,
         false},
        {"the usable rest is joined by blanks",
         "a.example,bad/x,b.example",
         {"a.example", "b.example"},
         {"bad/x"},
         "a.example b.example",
         0,
         false},
        {"a line end stays inside its member",
         "a.example\r\nHost: b.example",
         {"b.example"},
         {"a.example\r\nHost:"},
         "b.example",
         0,
         false},
        {"every member refused",
         "evil.example/x?y=1",
         {kDefaultCheckHost},
         {"evil.example/x?y=1"},
         kDefaultCheckHost,
         0,
         true},
        {"nothing but separators", " , ", {kDefaultCheckHost}, {" , "}, kDefaultCheckHost, 0, true},
        {"no site in a zero byte",
         std::string("a.example\0b", 11),
         {kDefaultCheckHost},
         {Text(std::string("a.example\0b", 11))},
         kDefaultCheckHost,
         0,
         true},
        {"ten members are read whole",
         "s0.example s1.example s2.example s3.example s4.example s5.example s6.example s7.example s8.example "
         "s9.example",
         firstTen,
         {},
         "s0.example s1.example s2.example s3.example s4.example s5.example s6.example s7.example s8.example "
         "s9.example",
         0,
         false},
        {"the eleventh member is ignored",
         "s0.example s1.example s2.example s3.example s4.example s5.example s6.example s7.example s8.example "
         "s9.example,s10.example",
         firstTen,
         {},
         firstTenJoined,
         1,
         false},
        {"a refused member and a repeat count among the ten, whatever follows",
         "bad/x a.example a.example c.example d.example e.example f.example g.example h.example i.example "
         "j.example bad/y",
         {"a.example", "c.example", "d.example", "e.example", "f.example", "g.example", "h.example", "i.example"},
         {"bad/x"},
         "a.example c.example d.example e.example f.example g.example h.example i.example",
         2,
         false},
        {"ten refused members leave the default, the rest unread",
         "1/ 2/ 3/ 4/ 5/ 6/ 7/ 8/ 9/ 10/ a.example",
         {kDefaultCheckHost},
         {"1/", "2/", "3/", "4/", "5/", "6/", "7/", "8/", "9/", "10/"},
         kDefaultCheckHost,
         1,
         true},
        {"a megabyte of sites", manySites, firstTen, {}, firstTenJoined, manyCount - kMaxCheckSites, false},
        {"a megabyte of one site", oneSiteOften, {"a.example"}, {}, "a.example", oftenCount - kMaxCheckSites, false},
    };
    for (const auto& c : cases) {
        const CheckHostSetting read = ReadCheckHostSetting(Text(c.setting));
        EXPECT_EQ(read.sites, c.sites) << c.name;
        EXPECT_EQ(read.refused, c.refused) << c.name;
        EXPECT_EQ(read.inForce, c.inForce) << c.name;
        EXPECT_EQ(read.ignored, c.ignored) << c.name;
        // Tells a default that was put in because every member failed from one used because
        // nothing was set: the sites and the text in force are equal in both cases, and only this
        // answer differs.
        EXPECT_EQ(read.NoneUsable(), c.noneUsable) << c.name;
        // What is put in force reads back as the same sites, with nothing
        // refused or ignored.
        const CheckHostSetting again = ReadCheckHostSetting(read.inForce);
        // Compared with the sites the row expects, not with the first reading, so a mistake made
        // the same way twice still shows. Where no member was usable, the default host has to read
        // back as the one site.
        EXPECT_EQ(again.sites, c.sites) << c.name;
        EXPECT_TRUE(again.refused.empty()) << c.name;
        EXPECT_EQ(again.ignored, 0u) << c.name;
    }
}

} // namespace
