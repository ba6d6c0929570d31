/*
 * Checks the text functions behind the service requests and pages, without a server or an updater.
 * One half covers building: percent encoding and the request addresses made with it. The other
 * covers recognising and cutting: the logged-on page, the address record on a zone page and the
 * names on the zone list. Pages taken from the simulated service are UTF-8 and go through
 * Utf8ToAnsi first, because the record is found by counting characters.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "core/codepage.h"
#include "core/service_pages.h"
#include "sim/service_site.h"

namespace {

// The value is a std::string and not a C string, so that a case can contain a zero byte.
struct EncodeCase {
    const char* name;
    std::string value;
    std::string encoded;
};

TEST(PercentEncode, EncodesEveryByteButTheUnreservedOnes)
{
    const EncodeCase cases[] = {
        {"blank", "my zone", "my%20zone"},
        {"ampersand", "a&b", "a%26b"},
        {"equals", "a=b", "a%3Db"},
        {"hash", "a#b", "a%23b"},
        {"plus and slash", "+/", "%2B%2F"},
        {"percent", "100%", "100%25"},
        {"cyrillic in Windows-1251", Ansi("зона").bytes(), "%E7%EE%ED%E0"},
        {"dotted name unchanged", "host-1.example_2.ru~", "host-1.example_2.ru~"},
        {"empty", "", ""},
        {"zero byte", std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(Text(c.value)).bytes(), c.encoded) << c.name;
}

// The loop starts at 1 because the table above already covers the zero byte. The length is passed
// explicitly, since libcurl measures the string itself when given 0.
TEST(PercentEncode, AgreesWithLibcurlOnEveryByte)
{
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        char* expected = curl_easy_escape(nullptr, one.data(), 1);
        ASSERT_NE(expected, nullptr);
        // A failed EXPECT lets the round go on, so the string libcurl allocated is still freed
        // below.
        EXPECT_EQ(PercentEncode(Text(one)).bytes(), expected) << "byte " << b;
        curl_free(expected);
    }
}

TEST(ServiceRequests, CarryTheirParametersInFormOrder)
{
    const Text host = "dns.example:8080";
    // The host goes in as it is, with its colon, while the values are encoded: "p&ss=1#" becomes
    // p%26ss%3D1%23 and so cannot end the parameter or the query.
    EXPECT_EQ(LogonAddress(host, "ivan petrov", "p&ss=1#"),
              Text("dns.example:8080/logon.php?user=ivan%20petrov&pwd=p%26ss%3D1%23"));
    // Empty values keep their names, so both parameters are still sent.
    EXPECT_EQ(LogonAddress(host, "", ""), Text("dns.example:8080/logon.php?user=&pwd="));
    EXPECT_EQ(ZoneReadAddress(host, "a.example"), Text("dns.example:8080/edit.php?zone=a.example"));
    EXPECT_EQ(ZoneUpdateAddress(host, "a b.example", "203.0.113.7"),
              Text("dns.example:8080/edit.php?f1=&f2=A&f3=&f4=203.0.113.7&sval=%EF%C2%CE%CF%D7%C9%D4%D8"
                   "&zone=a%20b.example&lnum=3&updatezone=1"));
    EXPECT_EQ(ZoneListAddress(host), Text("dns.example:8080/zonelist.php"));
}

TEST(LoggedOnPage, NeedsTheMarkerPastTheFirstTwoCharacters)
{
    const std::string marker = "<tr><td><a href=addzone.php ";
    // The marker stands at position 0 here, at 1 in the next line and at 2 in the one after, which
    // is the first place accepted.
    EXPECT_FALSE(IsLoggedOnPage(Text(marker + "x")));
    EXPECT_FALSE(IsLoggedOnPage(Text("<" + marker)));
    EXPECT_TRUE(IsLoggedOnPage(Text("<p" + marker)));
    // The position would do here, but the marker ends in a blank and this link closes with ">"
    // instead.
    EXPECT_FALSE(IsLoggedOnPage(Text("<p><tr><td><a href=addzone.php>")));
    EXPECT_FALSE(IsLoggedOnPage(Text()));
    EXPECT_TRUE(IsLoggedOnPage(Utf8ToAnsi(sim::ServiceSite::LoggedOnPage("user"))));
    EXPECT_FALSE(IsLoggedOnPage(Utf8ToAnsi(sim::ServiceSite::LogonFormPage("нет"))));
}

// A zone page: the selector, filler up to the field, the field's text, the
// three closing characters and the button.
Text ZonePage(const std::string& field, const std::string& selector = "<option selected>A</option>",
              const std::string& button = "<input type=submit value=ok>")
{
    // The field starts 276 characters after the start of the selector. The default selector is 27
    // characters long, which leaves 249 blanks. A selector of another length moves the field, so
    // such a page serves only for cases that must be refused.
    return Text("<html>" + selector + std::string(276 - 27, ' ') + field + "\"/>" + button + "</html>");
}

struct RecordCase {
    const char* name;
    Text page;
    const char* record; // nullptr: no record
};

// The text in the field must be an address from end to end. A trailing blank is not trimmed away,
// and "host.example.ru" has the same 15 characters as the longest address, so a check of length
// alone would let it through.
TEST(ZoneRecord, TakesADottedQuadFromTheFieldAndNothingElse)
{
    const RecordCase cases[] = {
        {"ordinary", ZonePage("203.0.113.7"), "203.0.113.7"},
        {"short address", ZonePage("1.2.3.4"), "1.2.3.4"},
        {"another short one", ZonePage("8.8.8.8"), "8.8.8.8"},
        {"longest address", ZonePage("255.255.255.255"), "255.255.255.255"},
        {"empty field", ZonePage(""), nullptr},
        {"host name", ZonePage("host.example.ru"), nullptr},
        {"address and blank", ZonePage("10.0.0.1 "), nullptr},
        {"octet too large", ZonePage("10.0.0.256"), nullptr},
        {"too long", ZonePage("2001:db8::1:2:3:4"), nullptr},
        {"no selector", ZonePage("203.0.113.7", "<option selected>CNAME</option>"), nullptr},
        {"no button", ZonePage("203.0.113.7", "<option selected>A</option>", "<button>"), nullptr},
        {"empty page", Text(), nullptr},
    };
    for (const auto& c : cases) {
        const auto record = CutZoneRecord(c.page);
        if (c.record) {
            // Stops the test before an empty result is dereferenced in the next line.
            ASSERT_TRUE(record.has_value()) << c.name;
            EXPECT_EQ(*record, Text(c.record)) << c.name;
        } else {
            EXPECT_FALSE(record.has_value()) << c.name << ": " << (record ? record->bytes() : "");
        }
    }
}

TEST(ZoneRecord, CutsNothingWhenTheSelectorIsMissing)
{
    // Counted from a missing selector (-1), the field would start at 275:
    // a page with an address just there must still be refused.
    const Text page = Text(std::string(275, 'x') + "198.51.100.9\"/><input type=submit>");
    EXPECT_FALSE(CutZoneRecord(page).has_value());
}

TEST(ZoneRecord, CountsWindows1251CharactersOnTheServicesPages)
{
    // The service's page is UTF-8 with Russian text between the selector and
    // the field: the distance holds only once converted.
    const std::string utf8 = sim::ServiceSite::EditPage("a.example", "192.0.2.33");
    const auto record = CutZoneRecord(Utf8ToAnsi(utf8));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, Text("192.0.2.33"));
    // A Russian letter takes two bytes in UTF-8 and one in Windows-1251, so on the unconverted
    // page the field lies further from the selector than the fixed distance.
    EXPECT_FALSE(CutZoneRecord(Text(utf8)).has_value());
}

std::vector<std::string> Names(const std::vector<Text>& names)
{
    std::vector<std::string> out;
    for (const auto& name : names)
        out.push_back(name.bytes());
    return out;
}

TEST(ZoneList, WalksTheRowsUpToTheLimit)
{
    std::vector<std::string> many;
    for (int i = 1; i <= 25; ++i)
        many.push_back("zone" + std::to_string(i) + ".example");
    const auto names = CutZoneList(Utf8ToAnsi(sim::ServiceSite::ZoneListPage(many)), 20);
    ASSERT_TRUE(names.has_value());
    // Of 25 rows the result is zone1 to zone20, in the order of the page.
    EXPECT_EQ(Names(*names), std::vector<std::string>(many.begin(), many.begin() + 20));

    const auto one = CutZoneList(Utf8ToAnsi(sim::ServiceSite::ZoneListPage({"only.example"})), 20);
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(Names(*one), std::vector<std::string>{"only.example"});
}

TEST(ZoneList, AddsNoEmptyName)
{
    const std::string row = "<tr><td><a href=edit.php?zone=";
    // The second row breaks off before the ">" that closes its link, as on a page cut short. Its
    // name may be incomplete, so it is left out while the first row still counts.
    const auto cut = CutZoneList(Text("<table>" + row + "a.example>a</a>" + row + "b.example"), 20);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(Names(*cut), std::vector<std::string>{"a.example"});

    // An empty name does not end the walk: the row after it is still read.
    const auto blank = CutZoneList(Text("<table>" + row + ">?</a>" + row + "c.example>c</a>"), 20);
    ASSERT_TRUE(blank.has_value());
    EXPECT_EQ(Names(*blank), std::vector<std::string>{"c.example"});

    // A name with a line end or another control character, or the start of
    // a tag (which config.ini would read as one of its own), is skipped the
    // same way, and leaves its place to the next name.
    for (const char* bad : {"x\r\n03/15/12 09:05:07 - forged.example", "x\ny", "x\ry", "x\ty", "x\x01y", "x\x7Fy",
                            "x<zone5", "x</zone0"}) {
        const Text page("<table>" + row + bad + ">x</a>" + row + "d.example>d</a>" + row + "e.example>e</a>");
        // With a limit of 1, a skipped name that used up a place would leave the list empty. The
        // third row shows that the limit still holds after a skip.
        const auto skipped = CutZoneList(page, 1);
        ASSERT_TRUE(skipped.has_value()) << bad;
        EXPECT_EQ(Names(*skipped), std::vector<std::string>{"d.example"}) << bad;
    }
}

// No value means the page is not a zone list, which lets a caller keep the list it has. A page
// without a single row counts as such too.
TEST(ZoneList, RefusesPagesThatAreNoZoneList)
{
    const std::string row = "<tr><td><a href=edit.php?zone=a.example>a</a>";
    EXPECT_FALSE(CutZoneList(Text(), 20).has_value());
    EXPECT_FALSE(CutZoneList(Text("<html><p>Нет зон</p></html>"), 20).has_value());
    // A logon form on the page decides against it even though a complete row follows.
    EXPECT_FALSE(CutZoneList(Text("<form method=\"post\" action=\"logon.php\">" + row), 20).has_value());
    EXPECT_FALSE(CutZoneList(Utf8ToAnsi(sim::ServiceSite::LogonFormPage("Войдите")), 20).has_value());
}

} // namespace
