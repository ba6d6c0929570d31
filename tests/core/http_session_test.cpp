/*
 * Runs CurlHttpSession against servers on the local machine and checks both ends: the status and
 * body that Get returns, and the requests and connections the server recorded. Handlers are
 * registered before a server starts, and a session is opened after the environment and the limits
 * are settled. The fixture clears the proxy variables for each test and restores them afterwards.
 * The later tests cover failures, time limits and an abort from a second thread, and the last one
 * checks the host and port syntax without any network.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include "core/http_session.h"
#include "sim/fault_server.h"
#include "sim/server.h"

namespace {

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tests must not wander off through a proxy the machine may have set.
        SaveEnv("http_proxy");
        SaveEnv("HTTP_PROXY");
        SaveEnv("no_proxy");
        ::unsetenv("http_proxy");
        ::unsetenv("HTTP_PROXY");
        ::unsetenv("no_proxy");
    }
    void TearDown() override
    {
        // Variables that were unset before the test are removed again, because an empty value is
        // not the same as none.
        for (auto& [name, value] : m_savedEnv) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    void SaveEnv(const char* name)
    {
        const char* value = std::getenv(name);
        // Copies the text, since the pointer from getenv may not outlive the next change to the
        // environment.
        m_savedEnv.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }

    static std::unique_ptr<CurlHttpSession> Session(HttpLimits limits = {})
    {
        auto session = CurlHttpSession::Open(limits);
        EXPECT_NE(session, nullptr);
        return session;
    }

    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

TEST_F(HttpSessionTest, LongPageArrivesWholeAndInOrderAcrossManyReads)
{
    sim::SimServer server;
    std::string page;
    // The numbers 0 to 799 with their commas make 20 + 270 + 2800 = 3090 bytes. As the numbers
    // count up, a lost, repeated or swapped piece changes the text.
    for (int i = 0; i < 800; ++i)
        page += std::to_string(i) + ",";
    ASSERT_GT(page.size(), 1500u);
    // Sent in small chunks so that the client has to read many times.
    server.Http().Get("/long", [&page](const httplib::Request&, httplib::Response& res) {
        // The provider is called again and again with the number of body bytes sent so far. The
        // 3090 bytes go out as 30 chunks of 100 and one of 90, and the call at offset 3090 ends
        // the body.
        res.set_chunked_content_provider("text/plain", [&page](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= page.size()) {
                sink.done();
                return true;
            }
            sink.write(page.data() + offset, std::min<std::size_t>(100, page.size() - offset));
            return true;
        });
    });
    server.Start();

    auto session = Session();
    const FetchResult result = session->Get(server.HostPort(), "/long");
    EXPECT_EQ(result.status, FetchStatus::Ok);
    EXPECT_EQ(result.body, page);
}

TEST_F(HttpSessionTest, SendsAPlainGetWithThePathAndQueryUnchanged)
{
    sim::SimServer server;
    server.Http().Get("/index.php",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server.Start();

    auto session = Session();
    // Escapes, an empty value, bytes that are not UTF-8 and an escaped slash after two dots:
    // decoding, encoding again or tidying the path would alter at least one of them.
    const std::string path = "/index.php?user=a%20b&pwd=&x=%EF%C2&y=..%2F";
    ASSERT_EQ(session->Get(server.HostPort(), path).status, FetchStatus::Ok);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "GET " + path + " HTTP/1.1");
    EXPECT_EQ(requests[0].userAgent, "WinInet Test");
    // libcurl sends an Accept header by default, so the session has to suppress it.
    EXPECT_FALSE(requests[0].hasAccept);
}

TEST_F(HttpSessionTest, KeepsCookiesAndOneConnectionForTheWholeSession)
{
    sim::SimServer server;
    server.Http().Get("/logon.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=s3cr3t; Path=/");
        res.set_content("welcome", "text/plain");
    });
    server.Http().Get("/edit.php",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("page", "text/plain"); });
    server.Start();

    auto session = Session();
    // Asked before the logon, so this request must carry no cookie. The recorded order is 0 for
    // this page, 1 for the logon and 2 to 4 for the pages that must send the cookie back.
    EXPECT_EQ(session->Get(server.HostPort(), "/edit.php").status, FetchStatus::Ok);
    EXPECT_EQ(session->Get(server.HostPort(), "/logon.php").status, FetchStatus::Ok);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(session->Get(server.HostPort(), "/edit.php?zone=a").body, "page");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].cookie, "");
    for (std::size_t i = 2; i < 5; ++i)
        EXPECT_EQ(requests[i].cookie, "sid=s3cr3t");
    // All five requests share one connection, so it has to be kept open between calls to Get.
    EXPECT_EQ(server.ConnectionsAccepted(), 1);

    // A new session starts without cookies.
    auto fresh = Session();
    fresh->Get(server.HostPort(), "/edit.php");
    EXPECT_EQ(server.Requests().back().cookie, "");
}

TEST_F(HttpSessionTest, GoesThroughTheProxyOfTheEnvironmentUnlessExcluded)
{
    sim::SimServer proxy;
    proxy.Start();
    // The proxy records requests itself; any answer will do.
    ::setenv("http_proxy", ("http://" + proxy.HostPort()).c_str(), 1);

    auto session = Session();
    // Names under .invalid never resolve, so the request can only arrive if the proxy is given the
    // name unresolved. A proxy request carries the whole address as its target, not just the path.
    session->Get("checkip.example.invalid", "/index.php");
    auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "http://checkip.example.invalid/index.php");

    ::setenv("no_proxy", "example.invalid", 1);
    auto direct = Session();
    direct->Get("checkip.example.invalid", "/index.php");
    // The no_proxy entry also covers names below it, so this request goes direct and fails to
    // resolve. Its result does not matter; the proxy's count staying at 1 is the proof.
    EXPECT_EQ(proxy.Requests().size(), 1u);
}

TEST_F(HttpSessionTest, FollowsAFewPlainHttpRedirectsOnly)
{
    sim::SimServer server;
    server.Http().Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.Http().Get(
        "/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved here", "text/plain"); });
    server.Http().Get(
        "/secure", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("https://127.0.0.1:1/x"); });
    server.Http().Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Start();

    auto session = Session();
    EXPECT_EQ(session->Get(server.HostPort(), "/old").body, "moved here");
    // The target is https, which is not followed, so no page comes back.
    EXPECT_TRUE(session->Get(server.HostPort(), "/secure").body.empty());

    // Drops the earlier requests so that the count below covers the loop alone.
    server.ClearRequests();
    const FetchResult loop = session->Get(server.HostPort(), "/loop");
    EXPECT_NE(loop.status, FetchStatus::Ok);
    EXPECT_TRUE(loop.body.empty());
    // Six are the first request and at most five redirects followed.
    EXPECT_LE(server.Requests().size(), 6u);
}

TEST_F(HttpSessionTest, ReportsEachKindOfFailure)
{
    sim::SimServer server;
    server.Http().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
    server.Http().Get("/ok",
                      [](const httplib::Request&, httplib::Response& res) { res.set_content("fine", "text/plain"); });
    server.Start();

    // A port that nobody listens on: bind one, then let it go.
    int closedPort = 0;
    {
        // The port is known without starting the server, and it is free again once this block
        // ends, so connecting to it is refused.
        sim::SimServer gone;
        closedPort = gone.Port();
    }

    HttpLimits limits;
    // Below the 5000 bytes of /big, and far above the few bytes of /ok.
    limits.maxBodyBytes = 4096;
    // One session serves all the cases, so the last one also shows that the failures before it
    // leave the session usable.
    auto session = Session(limits);
    // Malformed hosts and paths must give RequestNotFormed, distinct from a well-formed host that
    // cannot be reached. The line break matters because it would otherwise add a header line of
    // the caller's making to the request.
    const struct {
        const char* name;
        std::string host;
        std::string path;
        FetchStatus status;
    } cases[] = {
        {"no host", "", "/index.php", FetchStatus::NoConnection},
        {"refused", "127.0.0.1:" + std::to_string(closedPort), "/index.php", FetchStatus::NoConnection},
        {"not resolved", "nowhere.invalid", "/index.php", FetchStatus::NoConnection},
        {"host with a blank", "bad host", "/index.php", FetchStatus::RequestNotFormed},
        {"user part in the host", "me@127.0.0.1", "/index.php", FetchStatus::RequestNotFormed},
        {"port out of range", "127.0.0.1:70000", "/index.php", FetchStatus::RequestNotFormed},
        {"line break in the path", server.HostPort(), "/index.php?a=b\r\nX-Evil: 1", FetchStatus::RequestNotFormed},
        {"page over the limit", server.HostPort(), "/big", FetchStatus::TooLarge},
        {"still fine afterwards", server.HostPort(), "/ok", FetchStatus::Ok},
    };
    for (const auto& c : cases) {
        const FetchResult result = session->Get(c.host, c.path);
        EXPECT_EQ(result.status, c.status) << c.name;
        // This holds for the page over the limit too: the part that had already arrived is
        // dropped, unlike with a connection that breaks off.
        if (c.status != FetchStatus::Ok) {
            EXPECT_TRUE(result.body.empty()) << c.name;
        }
    }
}

TEST_F(HttpSessionTest, ABrokenOffPageReturnsWhatArrived)
{
    sim::SimServer server;
    server.SetFault(sim::Fault::DropMidPage);
    server.Start();
    auto session = Session();
    const FetchResult result = session->Get(server.HostPort(), "/anything");
    EXPECT_EQ(result.status, FetchStatus::ReadFailed);
    // How much arrives before the break varies, so the body is compared with a prefix of the same
    // length. An empty body would match trivially, hence the check after this one.
    EXPECT_EQ(result.body, sim::RussianFiller(16 * 1024).substr(0, result.body.size()));
    EXPECT_FALSE(result.body.empty());
}

TEST_F(HttpSessionTest, AServerThatHoldsTheRequestIsGivenUpAtItsLimit)
{
    sim::SimServer silent;
    silent.SetFault(sim::Fault::Stall);
    silent.Start();
    // A body of hours, a byte every 200 ms: never slow enough for the stall
    // limit, so only the whole-request deadline ends it.
    sim::TricklingServer endless("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(100000, 'x'), 200);
    // Each case puts one limit low and the other beyond the 10 seconds checked below: a 1 second
    // stall against 120 in total, then a 2 second total against a 30 second stall. Only the limit
    // under test can therefore end the request in time.
    const struct {
        const char* name;
        std::string host;
        long stallSeconds;
        long totalSeconds;
        FetchStatus status;
    } cases[] = {
        {"silent, stall limit", silent.HostPort(), 1, 120, FetchStatus::TimedOut},
        {"endless trickle, whole-request deadline", endless.HostPort(), 30, 2, FetchStatus::TimedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpLimits limits;
        limits.stallTimeoutSeconds = c.stallSeconds;
        limits.totalTimeoutSeconds = c.totalSeconds;
        auto session = Session(limits);
        const auto started = std::chrono::steady_clock::now();
        const FetchResult result = session->Get(c.host, "/index.php");
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, c.status);
        EXPECT_LT(waited, std::chrono::seconds(10));
    }
    silent.Stop();
}

TEST_F(HttpSessionTest, AbortEndsARequestInFlightAtOnceAndEveryLaterOne)
{
    // The program's own limits: nothing but the abort would end these soon.
    sim::SilentServer silent;
    // At a byte every 100 ms the 64 byte body alone takes about 6.4 seconds, which leaves time to
    // abort while data is still flowing.
    sim::TricklingServer trickle("HTTP/1.1 200 OK\r\nContent-Length: 64\r\n\r\n" + std::string(64, 'x'), 100);
    const struct {
        const char* name;
        std::string host;
        // Tells the aborting thread that the request has reached the server: a connection was
        // accepted, or some bytes have already gone out.
        std::function<bool()> inFlight;
    } cases[] = {
        {"silent", silent.HostPort(), [&silent] { return silent.ConnectionsAccepted() > 0; }},
        {"trickling", trickle.HostPort(), [&trickle] { return trickle.BytesSent() > 3; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = Session();
        std::atomic<bool> aborted{false};
        std::chrono::steady_clock::time_point abortedAt;
        std::thread aborter([&] {
            // Waits at most about 5 seconds (1000 times 5 ms), so a request that never reaches the
            // server cannot hang the thread.
            for (int i = 0; i < 1000 && !c.inFlight(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Some time in the middle of the wait, away from libcurl's own once-a-second calls.
            std::this_thread::sleep_for(std::chrono::milliseconds(450));
            // Taken before the call to Abort, so the measured time includes the abort itself.
            abortedAt = std::chrono::steady_clock::now();
            aborted = true;
            session->Abort();
        });
        const FetchResult result = session->Get(c.host, "/index.php");
        const auto returned = std::chrono::steady_clock::now();
        // The join comes before abortedAt is read, because that is a plain variable written by the
        // other thread.
        aborter.join();
        ASSERT_TRUE(aborted) << "the request ended before the abort";
        EXPECT_EQ(result.status, FetchStatus::Aborted);
        EXPECT_TRUE(result.body.empty());
        // Half a second is shorter than libcurl's once-a-second calls, so an abort noticed only at
        // the next of those would usually be too late; it has to wake the waiting request.
        EXPECT_LT(returned - abortedAt, std::chrono::milliseconds(500));
        // There is no way back.
        EXPECT_EQ(session->Get(c.host, "/index.php").status, FetchStatus::Aborted);
    }
    // The second Get on the aborted session gave up without connecting again.
    EXPECT_EQ(silent.ConnectionsAccepted(), 1);
}

TEST(HostPort, OnlyHostNamesAndPortsPass)
{
    // Ports run from 1 to 65535, with the upper end tested here and 0 and 65536 among the
    // refusals. The port is optional, and a single letter is enough for a host.
    for (const char* good : {"checkip.dyndns.org", "127.0.0.1:8080", "a", "my-host.example", "x.y:1", "h:65535"})
        EXPECT_TRUE(IsValidHostPort(good)) << good;
    // Besides bad ports, these are characters that would end or split the host part of an address,
    // empty labels, labels with a hyphen at either end, percent escapes and bracketed IPv6
    // addresses.
    for (const char* bad : {"", ":80", "host:", "host:0", "host:65536", "host:8o", "a b", "a/b", "a@b", "a?b", "a#b",
                            "-a.com", "a-.com", "a..b", ".a", "a.", "ho%73t", "host:80:80", "[::1]"})
        EXPECT_FALSE(IsValidHostPort(bad)) << bad;
}

} // namespace
