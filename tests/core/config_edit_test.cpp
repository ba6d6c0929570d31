// One value of config.ini changed in place: every other byte stays, and the
// reading then finds the new value.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/config_edit.h"
#include "core/config_text.h"

namespace {

// Each row is edited and then read again, so the writer and the reader are held to the same idea
// of which element counts. Comparing the whole text shows that comments, blanks between elements
// and line ends outside the value survive.
TEST(SetConfigValue, ReplacesTheValueTheReadingTakesAndNothingElse)
{
    struct Case {
        std::string before;
        std::string tag;
        std::string value;
        // Empty when the edit is refused, which differs from an edit whose result is an empty
        // text.
        std::optional<std::string> after;
    };
    // Blanks inside the element belong to the old value and go with it: " 5 " becomes "9". An
    // added element gets a line end before it only if the text is not empty and does not already
    // end in one, and CR LF is used where the file shows no line end of its own. A closing tag
    // that stands before the opening one does not close it, so that row is refused like the one
    // with no closing tag.
    const Case cases[] = {
        {"<user>a</user>\r\n<check_t>5</check_t>", "check_t", "7", "<user>a</user>\r\n<check_t>7</check_t>"},
        // Hand-written files: LF, blanks, comments and unknown tags stay.
        {"# mine\n<check_t> 5 </check_t>\n<x>1</x>\n", "check_t", "9", "# mine\n<check_t>9</check_t>\n<x>1</x>\n"},
        // A missing element is a line of its own, with the file's line end.
        {"<user>a</user>\r\n<hide>0</hide>", "service_host", "h:1",
         "<user>a</user>\r\n<hide>0</hide>\r\n<service_host>h:1</service_host>"},
        {"<user>a</user>\n", "hide", "1", "<user>a</user>\n<hide>1</hide>"},
        {"<user>a</user>", "hide", "1", "<user>a</user>\r\n<hide>1</hide>"},
        {"", "hide", "1", "<hide>1</hide>"},
        // Only the first element counts when reading, so only it changes.
        {"<user>a</user><user>b</user>", "user", "c", "<user>c</user><user>b</user>"},
        // Without its closing tag nothing written anywhere would be read.
        {"<user>a\r\n<hide>0</hide>", "user", "b", std::nullopt},
        {"</user><user>a", "user", "b", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " / " + c.tag);
        const std::optional<std::string> after = SetConfigValue(c.before, c.tag, Text(c.value));
        EXPECT_EQ(after, c.after);
        if (after) {
            // Reads through the same conversion and lookup as a real file, which takes the first
            // element with the tag. An edit that landed in a second user element would leave this
            // finding the old value.
            EXPECT_EQ(GetTagValue(ConfigTextFromFile(*after), Text(c.tag)), Text(c.value));
        }
    }
}

// The list is replaced as a whole, so it may grow, shrink or vanish. The rows follow the line ends
// closely, since removing or adding elements is where a blank line or a joined line would creep
// in.
TEST(SetConfigZones, PutsTheListWhereTheZonesWereAndKeepsTheRest)
{
    struct Case {
        std::string before;
        std::vector<std::string> zones;
        std::optional<std::string> after;
    };
    // Ends in a line end while tail does not, so the zones sit on lines of their own between the
    // two. With an empty list the result must be head + tail, with no blank line left where the
    // zones were.
    const std::string head = "<user>a</user>\r\n<log_size>0</log_size>\r\n";
    const std::string tail = "<check_host>c:1</check_host>";
    // When the zones were last in the file and none replace them, the line end before them goes
    // too: "<user>a</user>" is left bare. A zone without its closing tag refuses the whole edit.
    const Case cases[] = {
        {head + "<zone0>x</zone0>\r\n<zone1>y</zone1>\r\n" + tail,
         {"p", "q", "r"},
         head + "<zone0>p</zone0>\r\n<zone1>q</zone1>\r\n<zone2>r</zone2>\r\n" + tail},
        {head + "<zone0>x</zone0>\r\n<zone1>y</zone1>\r\n" + tail, {}, head + tail},
        // Zones past a gap are no zones to the reading, and go too.
        {head + "<zone0>x</zone0>\r\n<zone5>z</zone5>\r\n" + tail, {"p"}, head + "<zone0>p</zone0>\r\n" + tail},
        // Zones that ended the file end it again, without a line end after them.
        {head + "<zone0>x</zone0>", {"p", "q"}, head + "<zone0>p</zone0>\r\n<zone1>q</zone1>"},
        {"<user>a</user>\r\n<zone0>x</zone0>", {}, "<user>a</user>"},
        {"<user>a</user>\n", {"p"}, "<user>a</user>\n<zone0>p</zone0>"},
        {"<user>a</user>", {"p", "q"}, "<user>a</user>\r\n<zone0>p</zone0>\r\n<zone1>q</zone1>"},
        {"<zone0>x\r\n", {"p"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        std::vector<Text> zones;
        for (const std::string& zone : c.zones)
            zones.emplace_back(zone);
        const std::optional<std::string> after = SetConfigZones(c.before, zones);
        EXPECT_EQ(after, c.after);
        if (after) {
            // The reading numbers zones from 0 and stops at a gap, so equality here also shows
            // that the new elements were numbered without one and that no old zone trails behind
            // them.
            EXPECT_EQ(ParseConfigText(ConfigTextFromFile(*after)).zones, zones);
        }
    }
}

// Several settings are changed in one call, and the result counts only if reading it gives the
// asked values and leaves the other settings alone. The refusals show why checking the changed
// setting by itself would not be enough.
TEST(EditConfig, WritesOnlyWhatReadsBackAsAskedWithEveryOtherSettingAsItWas)
{
    struct Case {
        const char* name;
        std::string before;
        std::vector<SettingAssignment> sets;
        ConfigEditStatus status;
        // Names the setting that would read wrongly, which need not be the one being set: a user
        // value with a zone element in it is refused under kZonesSetting.
        std::string tag;   // the tag a refusal names
        std::string after; // when Ok
    };
    const std::string file = "<user>a</user>\r\n<check_t>5</check_t>\r\n<zone0>x</zone0>";
    // Since the first element with a tag wins, text planted in an earlier value can take over a
    // later setting. In the check_host row, service_host would read as evil.example instead of
    // dns.example, so service_host is named. A value holding its own closing tag reads back short,
    // "b" for "b</user>c". One bad assignment refuses the whole call, even when another, such as
    // hide, could have been made.
    const Case cases[] = {
        {"several settings",
         file,
         {{"user", {"b"}}, {kZonesSetting, {"p", "q"}}, {"check_host", {"ip.example"}}},
         ConfigEditStatus::Ok,
         "",
         "<user>b</user>\r\n<check_t>5</check_t>\r\n<zone0>p</zone0>\r\n<zone1>q</zone1>\r\n"
         "<check_host>ip.example</check_host>"},
        {"an empty host is no host",
         file + "\r\n<check_host>ip.example</check_host>",
         {{"check_host", {""}}},
         ConfigEditStatus::Ok,
         "",
         file + "\r\n<check_host></check_host>"},
        {"a value that plants a zone",
         "<user>a</user>",
         {{"user", {"x<zone0>evil.example</zone0>"}}},
         ConfigEditStatus::ReadOtherwise,
         kZonesSetting,
         ""},
        {"a value that hides a later one",
         "<check_host>old</check_host>\r\n<service_host>dns.example</service_host>",
         {{"check_host", {"ip.example<service_host>evil.example</service_host>"}}},
         ConfigEditStatus::ReadOtherwise,
         "service_host",
         ""},
        {"a value cut short by its own closing tag",
         file,
         {{"user", {"b</user>c"}}},
         ConfigEditStatus::ReadOtherwise,
         "user",
         ""},
        // Another element's text that holds the tag: the edit would land in it.
        {"the tag inside another value",
         "<check_host>a <user>y</user></check_host>",
         {{"user", {"z"}}},
         ConfigEditStatus::ReadOtherwise,
         "check_host",
         ""},
        {"a zone list whose first zone lies inside the user",
         "<user>x<zone0>a</zone0></user>",
         {{kZonesSetting, {"b"}}},
         ConfigEditStatus::ReadOtherwise,
         "user",
         ""},
        {"no closing tag",
         "<user>a\r\n<hide>0</hide>",
         {{"hide", {"1"}}, {"user", {"b"}}},
         ConfigEditStatus::NoClosingTag,
         "user",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigEdit edit = EditConfig(c.before, c.sets);
        EXPECT_EQ(edit.status, c.status);
        EXPECT_EQ(edit.tag, c.tag);
        // The bytes are compared for a successful edit only; a refusal is judged by its status and
        // tag.
        if (c.status == ConfigEditStatus::Ok) {
            EXPECT_EQ(edit.bytes, c.after);
        }
    }
}

} // namespace
