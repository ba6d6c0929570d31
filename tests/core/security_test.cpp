// Hostile settings and what they can reach: account names, passwords and
// zone names that try to add request parameters or split the request, host
// settings that try to point elsewhere, cookies that try to cross hosts, and
// the password's way through a whole run of the updater.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <cctype>
#include <string_view>
#include <sys/stat.h>

#include "core/config_text.h"
#include "core/password_store.h"
#include "core/service_pages.h"
#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

struct Hostile {
    const char* name;
    std::string value;
};

const Hostile kHostile[] = {
    {"blank", ""},
    {"ampersand", "&"},
    {"equals", "="},
    {"hash", "#"},
    {"question mark", "?"},
    {"percent", "%"},
    {"percent escape", "%41%00"},
    {"CR LF", "a\r\nX-Injected: 1\r\n\r\nGET /edit.php?zone=victim.example HTTP/1.1"},
    {"NUL", std::string("a\0b", 3)},
    {"300 characters", std::string(300, 'w')},
    {"extra parameter", "&updatezone=1"},
    {"another zone", "x&zone=victim.example"},
    {"space and slash", "a b/../c"},
    {"Cyrillic", "\xE7\xEE\xED\xE0"}, // Windows-1251 bytes
};

std::string PercentDecode(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out += static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += value[i];
        }
    }
    return out;
}

// The parameters of a request target, in order, decoded.
std::vector<std::pair<std::string, std::string>> Parameters(const std::string& target)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::size_t question = target.find('?');
    if (question == std::string::npos)
        return out;
    const std::string query = target.substr(question + 1);
    for (std::size_t at = 0; at <= query.size();) {
        std::size_t end = query.find('&', at);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        out.emplace_back(pair.substr(0, equals),
                         equals == std::string::npos ? "" : PercentDecode(pair.substr(equals + 1)));
        at = end + 1;
    }
    return out;
}

using Params = std::vector<std::pair<std::string, std::string>>;

Params UpdateParams(const std::string& zone, const std::string& address)
{
    return {{"f1", ""},     {"f2", "A"},   {"f3", ""},         {"f4", address}, {"sval", sim::ServiceSite::kSvalBytes},
            {"zone", zone}, {"lnum", "3"}, {"updatezone", "1"}};
}

class SecurityTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        service.SetZone("victim.example", kStale);
        updater->m_strCurrentIp = kAddress;
    }

    // Every request went to this server as one well-formed request line.
    void ExpectCleanRequestLines(const std::string& label)
    {
        for (const auto& request : server.Requests()) {
            EXPECT_EQ(request.method, "GET") << label;
            for (const char c : request.target)
                EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))
                            || std::string_view("-._~%&=/?").find(c) != std::string_view::npos)
                    << label << ": " << request.target;
        }
        EXPECT_EQ(other.Requests().size(), 0u) << label;
    }

    sim::SimServer other{"127.0.0.2", 0};
};

TEST_F(SecurityTest, AccountAndPasswordStayInTheirOwnParameters)
{
    other.Start();
    service.SetZone("a.example", kStale);
    SetZones({"a.example"});
    for (const bool asPassword : {false, true}) {
        for (const Hostile& h : kHostile) {
            const std::string label = std::string(asPassword ? "password " : "account ") + h.name;
            const std::string user = asPassword ? "user" : h.value;
            const std::string password = asPassword ? h.value : "secret";
            ClearLogAndRequests();
            service.SetAccount(user, password);
            service.SetAllRecords(kStale);
            ChangeSettings([&](Settings& settings) {
                settings.user = Text(user);
                settings.password = Text(password);
            });

            EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::Complete) << label;
            const auto requests = server.Requests();
            ASSERT_EQ(requests.size(), 4u) << label;
            EXPECT_EQ(requests[0].path, "/logon.php") << label;
            EXPECT_EQ(Parameters(requests[0].target), (Params{{"user", user}, {"pwd", password}})) << label;
            // The logon held: the zone was read, updated and read back with its cookie.
            EXPECT_EQ(Parameters(requests[2].target), UpdateParams("a.example", kAddress)) << label;
            EXPECT_EQ(service.Record("a.example"), kAddress) << label;
            EXPECT_EQ(service.Record("victim.example"), kStale) << label;
            ExpectCleanRequestLines(label);
        }
    }
}

TEST_F(SecurityTest, AZoneNameReachesOnlyItsOwnZone)
{
    other.Start();
    for (const Hostile& h : kHostile) {
        ClearLogAndRequests();
        const int updatesBefore = service.UpdatesApplied();
        service.SetZone(h.value, kStale);
        service.SetAllRecords(kStale);
        // With its zero byte, if any.
        ChangeSettings([&h](Settings& settings) { settings.zones = {Text(h.value)}; });

        EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::Complete) << h.name;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 4u) << h.name;
        EXPECT_EQ(Parameters(requests[1].target), (Params{{"zone", h.value}})) << h.name;
        EXPECT_EQ(Parameters(requests[2].target), UpdateParams(h.value, kAddress)) << h.name;
        EXPECT_EQ(Parameters(requests[3].target), (Params{{"zone", h.value}})) << h.name;
        EXPECT_EQ(service.Record(h.value), kAddress) << h.name;
        EXPECT_EQ(service.Record("victim.example"), kStale) << h.name;
        EXPECT_EQ(service.UpdatesApplied(), updatesBefore + 1) << h.name;
        ExpectCleanRequestLines(h.name);
    }
}

TEST_F(SecurityTest, AHostSettingThatIsNoHostIsRefusedWithAnEntry)
{
    std::vector<Hostile> hosts(std::begin(kHostile), std::end(kHostile));
    hosts.push_back({"path after the host", server.HostPort() + "/evil"});
    hosts.push_back({"user part", "me@" + server.HostPort()});
    hosts.push_back({"second port", server.HostPort() + ":80"});
    hosts.push_back({"header after the host", server.HostPort() + "\r\nHost: 127.0.0.2"});
    hosts.push_back({"scheme other than http and https", "ftp://" + server.HostPort()});
    hosts.push_back({"path after a scheme and host", "https://" + server.HostPort() + "/evil"});
    for (const Hostile& h : hosts) {
        for (const char* tag : {"check_host", "service_host"}) {
            const std::string label = std::string(tag) + " " + h.name;
            WriteWorkFile("config.ini",
                          "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>5</check_t>\r\n<" + std::string(tag) + ">"
                              + h.value + "</" + tag + ">");
            ChangeSettings([](Settings& settings) {
                settings.checkHost = "before";
                settings.serviceHost = "before";
            });
            ClearLogAndRequests();

            ASSERT_EQ(updater->LoadConfig(), std::nullopt) << label;
            // Blank is no setting at all; everything else is refused, and
            // the refused text itself stays out of the log. In a list of
            // check sites a blank separates, so what stands apart from the
            // refused rest is a site of its own.
            Text checkInForce = kDefaultCheckHost;
            if (tag == std::string("check_host") && h.value == "a b/../c")
                checkInForce = "a";
            if (tag == std::string("check_host") && h.name == std::string("header after the host"))
                checkInForce = "127.0.0.2";
            EXPECT_EQ(updater->CurrentSettings().checkHost, checkInForce) << label;
            EXPECT_EQ(updater->CurrentSettings().serviceHost, Text()) << label;
            ASSERT_FALSE(events.loaded.empty()) << label;
            EXPECT_EQ(events.loaded.back().checkHost, checkInForce) << label;
            if (h.value.empty())
                EXPECT_EQ(updater->Log().GetText(), Text()) << label;
            else
                EXPECT_EQ(AnsiToUtf8(updater->Log().GetText()),
                          "03/15/12 09:05:07 - Ошибка в настройке " + std::string(tag) + "  \r\n")
                    << label;
        }
    }
    // And with no service host nothing goes out at all.
    server.ClearRequests();
    EXPECT_FALSE(updater->Logon("user", "secret"));
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST_F(SecurityTest, CookiesGoBackOnlyToTheHostThatSetThem)
{
    // The check site on a second host sets a cookie of its own and tries to
    // plant a session cookie on the service's host.
    sim::CheckSite otherCheck{kAddress};
    otherCheck.Install(other);
    other.Http().Get("/plant", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "PHPSESSID=planted; Domain=127.0.0.1; Path=/");
        res.set_content("ok", "text/plain");
    });
    other.Start();
    ChangeSettings([this](Settings& settings) { settings.checkHost = other.HostPort(); });
    SetZones({"victim.example"});

    // The check host gets no cookie before or after the service's logon.
    EXPECT_TRUE(updater->GetExternalIp());
    ASSERT_TRUE(updater->Logon("user", "secret"));
    EXPECT_TRUE(updater->GetExternalIp());
    updater->HttpGet(Text(other.HostPort()) + "/plant");
    ASSERT_TRUE(updater->ReadZoneIp("victim.example"));
    ASSERT_EQ(other.Requests().size(), 3u);
    for (const auto& request : other.Requests())
        EXPECT_EQ(request.cookie, "") << request.target;

    // The service's own session went on; the planted one never reached it.
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1].cookie, HasSubstr("PHPSESSID="));
    EXPECT_THAT(requests[1].cookie, Not(HasSubstr("planted")));
}

// --- the password through a whole run ----------------------------------------

const std::string kPassword = "p@ss w0rd&pwd=x#%";

mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class PasswordTest : public SecurityTest {
protected:
    // The password, and the forms it takes in a request, appear nowhere in what.
    void ExpectNoPassword(const std::string& what, const std::string& label)
    {
        for (const std::string& form : {kPassword, PercentEncode(Text(kPassword)).bytes(), std::string("p@ss w0rd")})
            EXPECT_THAT(what, Not(HasSubstr(form))) << label;
    }

    std::string ConfigFile(const std::string& storedPassword) const
    {
        return "<user>user</user>\r\n<pwd>" + storedPassword
            + "</pwd>\r\n<check_t>1</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>"
              "\r\n<zone0>a.example</zone0>\r\n<zone1>b.example</zone1>\r\n<check_host>"
            + other.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort() + "</service_host>";
    }

    void SetUp() override
    {
        SecurityTest::SetUp();
        sim::CheckSite* site = new sim::CheckSite(kAddress);
        m_otherCheck.reset(site);
        site->Install(other);
        other.Start();
        service.SetAccount("user", kPassword);
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
    }

    std::unique_ptr<sim::CheckSite> m_otherCheck;
};

TEST_F(PasswordTest, ACycleThroughTheUpdaterShowsThePasswordNowhere)
{
    // A file that still holds the password plain, as people write it by hand.
    WriteWorkFile("config.ini", ConfigFile(kPassword));

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_EQ(updater->LoadConfig(), std::nullopt);
    EXPECT_EQ(updater->CurrentSettings().password, Text(kPassword));
    EXPECT_THAT(updater->SaveConfig(updater->CurrentSettings()), IsEmpty()); // now stored sealed
    updater->m_strLastIp = "qwe";
    const TickOutcome tick = updater->PeriodicTick();
    EXPECT_TRUE(tick.addressFound);
    EXPECT_TRUE(tick.sync && tick.sync->result == SyncOutcome::Result::Complete);
    EXPECT_TRUE(updater->FetchZoneList());
    service.SetAccount("user", "another");
    // A refused logon logs the account only.
    EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::LogonFailed);
    const std::string terminal = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ(service.Record("b.example"), kAddress);
    const Text log = updater->Log().GetText();
    EXPECT_THAT(AnsiToUtf8(log), HasSubstr("user , ошибка авторизации"));
    ExpectNoPassword(log.bytes(), "log text");
    ExpectNoPassword(AnsiToUtf8(log), "log text");
    // Every entry and balloon a front-end shows went out through the events.
    ASSERT_FALSE(events.appends.empty());
    for (std::size_t i = 0; i < events.appends.size(); ++i) {
        ExpectNoPassword(AnsiToUtf8(events.appends[i].entry.line), "entry");
        if (events.balloons[i])
            ExpectNoPassword(AnsiToUtf8(events.balloons[i]->text), "balloon");
    }
    ExpectNoPassword(ReadWorkFile("log.inf"), "log.inf");
    ExpectNoPassword(ReadWorkFile("config.ini"), "config.ini");
    ExpectNoPassword(terminal, "stdout and stderr");
    for (const auto& request : other.Requests())
        ExpectNoPassword(request.target + request.cookie, "the check host");

    // Only the owner may read the file and the key.
    EXPECT_EQ(ModeOf("config.ini"), 0600u);
    EXPECT_EQ(ModeOf(PasswordKeyPath()), 0600u);
    EXPECT_EQ(ModeOf(PasswordKeyFolder()), 0700u);
    const ConfigValues stored = ParseConfigText(ConfigTextFromFile(ReadWorkFile("config.ini")));
    EXPECT_EQ(UnprotectPassword(stored.password.bytes()), kPassword);
}

} // namespace
