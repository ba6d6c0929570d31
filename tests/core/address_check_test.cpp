/*
 * Runs an updater against a local HTTP server and checks how it learns its external address and
 * fetches pages. A lookup goes through GetExternalIp, which returns the address or nothing, and
 * leaves its traces in m_strCurrentIp, the log and the recorded events; a plain fetch goes through
 * HttpGet, which returns a status and a text. The tests steer the server by page, address or
 * fault, then compare those traces. Log and events pile up within a test, so loops that expect
 * exact log text clear it first.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "core/codepage.h"
#include "tests/core/updater_fixture.h"

namespace {

class AddressCheckTest : public UpdaterTest {
protected:
    void AddRoutes() override
    {
        // The UTF-8 bytes of a six-letter Russian word: twelve bytes here, six once converted to
        // Windows-1251.
        server.Http().Get("/word", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "text/html; charset=utf-8");
        });
        // A Cyrillic letter whose two bytes arrive in two separate reads.
        server.Http().Get("/split", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
                // The first part is 1022 letters plus the lead byte 0xD0, 1023 bytes in all; the
                // second starts with the trail byte 0x96. The literal is split before "b" because
                // a hex escape would otherwise take that letter as another digit.
                static const std::string parts[] = {std::string(1022, 'a') + "\xD0",
                                                    "\x96"
                                                    "b"};
                // The provider is called again with the count of bytes sent so far: 0 sends the
                // first part, 1023 the second, and 1025 ends the body.
                if (offset == 0)
                    sink.write(parts[0].data(), parts[0].size());
                else if (offset == parts[0].size())
                    sink.write(parts[1].data(), parts[1].size());
                else
                    sink.done();
                return true;
            });
        });
        // The length is given because a string built from the bare literal would stop at the zero
        // byte: 6 + 1 + 5 = 12.
        server.Http().Get("/zeros", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("before\0after", 12), "text/plain");
        });
    }

    // Drops the status, so a failed fetch shows up only as a text that differs from the expected
    // one.
    Text Fetch(const std::string& path) { return updater->HttpGet(Text(server.HostPort() + path)).text; }
};

TEST_F(AddressCheckTest, FindsTheAddressAndLogsIt)
{
    EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
    EXPECT_EQ(updater->m_strCurrentIp, Text(kAddress));
    EXPECT_EQ(updater->Log().GetText(), Ansi("03/15/12 09:05:07 - Ваш IP: 203.0.113.7  \r\n"));
    EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
    EXPECT_EQ(RequestLines(), std::vector<std::string>{kCheckRequest});
    ASSERT_FALSE(events.statuses.empty());
    EXPECT_EQ(events.statuses.back().address, Text(kAddress));
    EXPECT_FALSE(events.statuses.back().checkFailed);

    // A later check replaces the stored address; the first answer is not kept.
    check.SetAddress("1.2.3.4");
    EXPECT_EQ(updater->GetExternalIp(), Text("1.2.3.4"));
    EXPECT_EQ(updater->m_strCurrentIp, Text("1.2.3.4"));
}

TEST_F(AddressCheckTest, APageWithoutAUsableAddressEmptiesTheAddress)
{
    // All four carry the label. The first two have no address after it; the last two have one but
    // lack the closing or the opening body tag, so a well-formed number alone is not enough.
    const char* pages[] = {
        "<html><body>Current IP Address: a captive portal says hello</body></html>",
        "<html><body>Current IP Address: Sign in!</body></html>",
        "<html><body>Current IP Address: 10.0.0.1",
        "<html>Current IP Address: 10.0.0.1</body></html>",
    };
    for (const char* page : pages) {
        // A stale address is planted each round, so finding it empty proves that this check
        // cleared it.
        updater->m_strCurrentIp = "9.9.9.9";
        ClearLogAndRequests();
        check.SetPage(page);
        EXPECT_EQ(updater->GetExternalIp(), std::nullopt) << page;
        EXPECT_EQ(updater->m_strCurrentIp, Text()) << page;
        EXPECT_EQ(updater->Log().GetText(), Ansi("03/15/12 09:05:07 - Ошыбка получения реального IP   \r\n")) << page;
        ASSERT_FALSE(events.statuses.empty()) << page;
        EXPECT_TRUE(events.statuses.back().checkFailed) << page;
    }
}

TEST_F(AddressCheckTest, AFailedFetchKeepsTheLastAddressAndSaysWhichSiteFailed)
{
    // Unlike a page without an address, a site that does not answer leaves the old value in place.
    updater->m_strCurrentIp = "9.9.9.9";
    server.SetFault(sim::Fault::Stall);
    EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
    EXPECT_EQ(updater->m_strCurrentIp, Text("9.9.9.9"));
    EXPECT_EQ(AnsiToUtf8(updater->Log().GetText()),
              "03/15/12 09:05:07 - Оштибка соединения с " + server.HostPort() + "  \r\n");
    EXPECT_EQ(events.appends.size(), 1u);

    // The next check works normally.
    server.SetFault(sim::Fault::None);
    EXPECT_EQ(updater->GetExternalIp(), Text(kAddress));
    EXPECT_EQ(updater->m_strCurrentIp, Text(kAddress));
}

TEST_F(AddressCheckTest, FetchedPagesComeBackInWindows1251)
{
    EXPECT_EQ(Fetch("/word").bytes(), "\xCF\xF0\xE8\xE2\xE5\xF2");
    EXPECT_EQ(Fetch("/split").bytes(),
              std::string(1022, 'a')
                  + "\xC6"
                    "b");
    EXPECT_EQ(Fetch("/zeros").bytes(), std::string("before\0after", 12));
}

TEST_F(AddressCheckTest, HttpGetFailuresAreQuietExceptAnUnformableRequest)
{
    const struct {
        const char* name;
        std::string address;
        FetchStatus status;
        Text log;
    } cases[] = {
        {"no slash: no host", "index.php", FetchStatus::NoConnection, Text()},
        {"service host not set", "/logon.php?user=a", FetchStatus::NoConnection, Text()},
        {"nobody listening", "127.0.0.1:1/index.php", FetchStatus::NoConnection, Text()},
        {"not a host", "bad host/index.php", FetchStatus::RequestNotFormed,
         Ansi("03/15/12 09:05:07 - Оштибка соединения с bad host  \r\n")},
    };
    for (const auto& c : cases) {
        ClearLogAndRequests();
        const Page page = updater->HttpGet(Text(c.address));
        EXPECT_EQ(page.status, c.status) << c.name;
        EXPECT_FALSE(page.Fetched()) << c.name;
        EXPECT_EQ(page.text, Text()) << c.name;
        EXPECT_EQ(updater->Log().GetText(), c.log) << c.name;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(AddressCheckTest, WithoutASessionEveryFetchIsEmptyAndQuiet)
{
    NewUpdater(nullptr);
    EXPECT_EQ(updater->HttpGet(Text(server.HostPort() + "/index.php")).text, Text());
    // With a session this same address gives RequestNotFormed and a log line; without one it is
    // NoConnection and silent.
    EXPECT_EQ(updater->HttpGet(Text("bad host/index.php")).status, FetchStatus::NoConnection);
    EXPECT_EQ(updater->Log().GetText(), Text());
    EXPECT_TRUE(events.appends.empty());
    // The check that finds no address says so, as for any site not reached.
    EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
    EXPECT_EQ(events.appends.size(), 1u);
    EXPECT_TRUE(server.Requests().empty());
}

} // namespace
