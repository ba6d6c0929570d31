/*
 * Checks how the dialog fetches pages and takes the external address out of one, against a local
 * server. The fixture adds the check site and three pages with awkward bytes, starts the server,
 * points the dialog at it and opens the session that the fetches go through. The tests then
 * compare what a fetch returns, the address the dialog holds and what it wrote to the log.
 */
#include <httplib.h>

#include "core/codepage.h"
#include "sim/check_site.h"
#include "tests/app/support.h"

namespace {

class AddressCheckTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        m_site.Install(m_server);
        m_server.Http().Get("/word", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "text/html; charset=utf-8");
        });
        // A Cyrillic letter whose two bytes arrive in two separate reads.
        m_server.Http().Get("/split", [](const httplib::Request&, httplib::Response& res) {
            // httplib calls the provider again with the number of bytes sent so far: offset 0
            // sends 1023 bytes, offset 1023 sends two more, and offset 1025 ends the response.
            res.set_chunked_content_provider("text/html", [](std::size_t offset, httplib::DataSink& sink) {
                // The literal is cut before "b" because the hex escape would otherwise take it in
                // as another digit.
                static const std::string parts[] = {std::string(1022, 'a') + "\xD0", "\x96" "b"};
                if (offset == 0)
                    sink.write(parts[0].data(), parts[0].size());
                else if (offset == parts[0].size())
                    sink.write(parts[1].data(), parts[1].size());
                else
                    sink.done();
                return true;
            });
        });
        m_server.Http().Get("/zeros", [](const httplib::Request&, httplib::Response& res) {
            // The length is given because a plain C string would stop at the zero byte: 6 + 1 + 5
            // = 12.
            res.set_content(std::string("before\0after", 12), "text/plain");
        });
        m_server.Start();
        dlg->m_strCheckHost = m_server.HostPort();
        // Keeps the stalled fetch below to about a second.
        dlg->m_httpLimits.stallTimeoutSeconds = 1;
        ASSERT_TRUE(dlg->OpenInternetSession());
    }

    sim::SimServer m_server;
    sim::CheckSite m_site{"10.0.0.1"};
};

TEST_F(AddressCheckTest, FindsTheAddressAndLogsIt)
{
    EXPECT_TRUE(dlg->GetExternalIp());
    EXPECT_EQ(dlg->m_strCurrentIp, Text("10.0.0.1"));
    EXPECT_EQ(dlg->LogText(), Ansi("03/15/12 09:05:07 - Ваш IP: 10.0.0.1  \r\n"));
    ASSERT_EQ(m_server.Requests().size(), 1u);
    EXPECT_EQ(m_server.Requests()[0].requestLine, "GET /index.php HTTP/1.1");

    m_site.SetAddress("1.2.3.4");
    EXPECT_TRUE(dlg->GetExternalIp());
    EXPECT_EQ(dlg->m_strCurrentIp, Text("1.2.3.4"));
}

TEST_F(AddressCheckTest, APageWithoutAUsableAddressEmptiesTheAddress)
{
    // The first two pages hold no address after the label. The last two do, but one lacks its
    // closing tags and the other the opening body tag, and that alone must refuse them.
    const char* pages[] = {
        "<html><body>Current IP Address: a captive portal says hello</body></html>",
        "<html><body>Current IP Address: Sign in!</body></html>",
        "<html><body>Current IP Address: 10.0.0.1",
        "<html>Current IP Address: 10.0.0.1</body></html>",
    };
    for (const char* page : pages) {
        // An old address is planted for each page, so an empty one afterwards proves that the
        // check cleared it.
        dlg->m_strCurrentIp = "9.9.9.9";
        dlg->SetLogText("");
        m_site.SetPage(page);
        EXPECT_FALSE(dlg->GetExternalIp()) << page;
        EXPECT_EQ(dlg->m_strCurrentIp, Text()) << page;
        EXPECT_EQ(dlg->LogText(), Ansi("03/15/12 09:05:07 - Ошыбка получения реального IP   \r\n")) << page;
    }
}

TEST_F(AddressCheckTest, AFailedFetchKeepsTheLastAddressAndLogsNothing)
{
    dlg->m_strCurrentIp = "9.9.9.9";
    m_server.SetFault(sim::Fault::Stall);
    EXPECT_FALSE(dlg->GetExternalIp());
    EXPECT_EQ(dlg->m_strCurrentIp, Text("9.9.9.9"));
    EXPECT_EQ(dlg->LogText(), Text());

    // The next check works normally.
    m_server.SetFault(sim::Fault::None);
    EXPECT_TRUE(dlg->GetExternalIp());
    EXPECT_EQ(dlg->m_strCurrentIp, Text("10.0.0.1"));
}

TEST_F(AddressCheckTest, FetchedPagesComeBackInWindows1251)
{
    EXPECT_EQ(dlg->HttpGet(Text(m_server.HostPort() + "/word")).bytes(), "\xCF\xF0\xE8\xE2\xE5\xF2");
    // The two halves of the split letter must be joined before the conversion: 1022 letters, one
    // byte for the pair, then "b".
    EXPECT_EQ(dlg->HttpGet(Text(m_server.HostPort() + "/split")).bytes(), std::string(1022, 'a') + "\xC6" "b");
    EXPECT_EQ(dlg->HttpGet(Text(m_server.HostPort() + "/zeros")).bytes(), std::string("before\0after", 12));
}

TEST_F(AddressCheckTest, HttpGetFailuresAreQuietExceptAnUnformableRequest)
{
    // The host is the part before the slash. Only the last case logs, as its host cannot form a
    // request at all; a refused connection stays silent.
    const struct {
        const char* name;
        std::string address;
        Text log;
    } cases[] = {
        {"no slash: no host", "index.php", Text()},
        {"service host not set", "/logon.php?user=a", Text()},
        {"nobody listening", "127.0.0.1:1/index.php", Text()},
        {"not a host", "bad host/index.php", Ansi("03/15/12 09:05:07 - Оштибка соединения с bad host  \r\n")},
    };
    for (const auto& c : cases) {
        dlg->SetLogText("");
        EXPECT_EQ(dlg->HttpGet(Text(c.address)), Text()) << c.name;
        EXPECT_EQ(dlg->LogText(), c.log) << c.name;
    }
}

TEST_F(AddressCheckTest, WithoutASessionEveryFetchIsEmptyAndQuiet)
{
    dlg->m_hInternet.reset();
    EXPECT_EQ(dlg->HttpGet(Text(m_server.HostPort() + "/index.php")), Text());
    // This address logs an error while a session is open, so silence here shows that the missing
    // session is noticed first.
    EXPECT_EQ(dlg->HttpGet(Text("bad host/index.php")), Text());
    EXPECT_FALSE(dlg->GetExternalIp());
    EXPECT_EQ(dlg->LogText(), Text());
    EXPECT_TRUE(m_server.Requests().empty());
}

} // namespace
