#include <gtest/gtest.h>

#include "core/check_page.h"
#include "core/ipv4.h"

namespace {

std::string Page(const std::string& address)
{
    return "<html><head><title>Current IP Check</title></head><body>Current IP Address: " + address + "</body></html>";
}

TEST(CheckPage, CutsTheAddressAfterTheLabel)
{
    const struct {
        std::string page;
        const char* address; // nullptr: no address
    } cases[] = {
        {Page("10.0.0.1"), "10.0.0.1"},
        {Page("1.2.3.4"), "1.2.3.4"},
        {Page("255.255.255.255"), "255.255.255.255"},
        {"<body>Current IP Address: 8.8.8.8</body>", "8.8.8.8"},
        // the cut is by position only: any 20-character label will do
        {"<body>Your address is:  9.9.9.9</body>", nullptr},
        {"<body>xxxxxxxxxxxxxxxxxxxx9.9.9.9</body>", "9.9.9.9"},
        // too short or too long for an address
        {Page("1.2.3"), nullptr},
        {Page("10.0.0.1 and more text"), nullptr},
        // the right length but no address: a captive portal, an error text
        {Page("Sign in!"), nullptr},
        {Page("256.1.1.1"), nullptr},
        {Page(" 1.2.3.4"), nullptr},
        {Page("1.2.3.4\n"), nullptr},
        // tags missing or out of order
        {"Current IP Address: 1.2.3.4</body>", nullptr},
        {"<body>Current IP Address: 1.2.3.4", nullptr},
        {"</body><body>Current IP Address: 1.2.3.4", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto cut = CutCheckPageAddress(Text(c.page));
        if (c.address) {
            ASSERT_TRUE(cut.has_value()) << c.page;
            EXPECT_EQ(*cut, Text(c.address));
        } else {
            EXPECT_FALSE(cut.has_value()) << c.page;
        }
    }
}

TEST(DottedQuad, AcceptsFourNumbersUpTo255Only)
{
    for (const char* good : {"0.0.0.0", "1.2.3.4", "192.168.100.200", "255.255.255.255", "010.1.1.1"})
        EXPECT_TRUE(IsDottedQuad(good)) << good;
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.4 ", "a.b.c.d",
                            "1.2.3.-4", "0001.2.3.4", "1,2,3,4"})
        EXPECT_FALSE(IsDottedQuad(bad)) << bad;
}

} // namespace
