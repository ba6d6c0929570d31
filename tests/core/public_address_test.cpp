#include <gtest/gtest.h>

#include "core/ipv4.h"

namespace {

TEST(PublicAddress, EachRefusedRangeEndsExactlyAtItsBounds)
{
    const struct {
        const char* range;
        const char* below; // the address just before the range; nullptr: none
        const char* first;
        const char* last;
        const char* above; // the address just after it; nullptr: none
    } cases[] = {
        {"0.0.0.0/8", nullptr, "0.0.0.0", "0.255.255.255", "1.0.0.0"},
        {"10.0.0.0/8", "9.255.255.255", "10.0.0.0", "10.255.255.255", "11.0.0.0"},
        {"100.64.0.0/10", "100.63.255.255", "100.64.0.0", "100.127.255.255", "100.128.0.0"},
        {"127.0.0.0/8", "126.255.255.255", "127.0.0.0", "127.255.255.255", "128.0.0.0"},
        {"169.254.0.0/16", "169.253.255.255", "169.254.0.0", "169.254.255.255", "169.255.0.0"},
        {"172.16.0.0/12", "172.15.255.255", "172.16.0.0", "172.31.255.255", "172.32.0.0"},
        {"192.168.0.0/16", "192.167.255.255", "192.168.0.0", "192.168.255.255", "192.169.0.0"},
        {"224.0.0.0/4", "223.255.255.255", "224.0.0.0", "239.255.255.255", nullptr},
        {"240.0.0.0/4", nullptr, "240.0.0.0", "255.255.255.255", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(IsPublicAddress(c.first)) << c.range;
        EXPECT_FALSE(IsPublicAddress(c.last)) << c.range;
        if (c.below) {
            EXPECT_TRUE(IsPublicAddress(c.below)) << c.range;
        }
        if (c.above) {
            EXPECT_TRUE(IsPublicAddress(c.above)) << c.range;
        }
    }
}

TEST(PublicAddress, DocumentationRangesPassAndTextThatIsNoAddressDoesNot)
{
    for (const char* good : {"192.0.2.1", "198.51.100.254", "203.0.113.7", "8.8.8.8"})
        EXPECT_TRUE(IsPublicAddress(good)) << good;
    for (const char* bad :
         {"", "1.2.3", "1.2.3.256", " 8.8.8.8", "8.8.8.8\n", "a.b.c.d", "010.1.1.1"}) // read as decimal: 10.1.1.1
        EXPECT_FALSE(IsPublicAddress(bad)) << bad;
    // Stops the test before an empty optional would be dereferenced below.
    ASSERT_TRUE(ParseDottedQuad("1.2.3.4"));
    // The first number becomes the highest byte, whatever the machine's byte order.
    EXPECT_EQ(*ParseDottedQuad("1.2.3.4"), 0x01020304u);
    EXPECT_EQ(*ParseDottedQuad("255.255.255.255"), 0xFFFFFFFFu);
}

// The router named in config.ini, --set and the dialog: only an address a
// datagram can come from.
TEST(RouterAddress, RefusesWhatNoAnnouncementComesFrom)
{
    const struct {
        const char* text;
        bool taken;
    } cases[] = {
        {"192.168.1.1", true},       {"10.0.0.138", true},       {"127.0.0.1", true},  {"0.0.0.1", true},
        {"203.0.113.1", true},       {"223.255.255.255", true},  {"240.0.0.1", true},  {"255.255.255.254", true},
        {"0.0.0.0", false},          {"255.255.255.255", false}, {"224.0.0.0", false}, {"224.0.0.1", false},
        {"239.255.255.250", false},  {"239.255.255.255", false}, {"", false},          {"router.lan", false},
        {"192.168.1.1:5351", false}, {" 192.168.1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRouterAddress(c.text), c.taken) << c.text;
}

} // namespace
