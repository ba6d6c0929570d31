// The program over HTTPS, against simulated sites with a certificate made for
// the run: a trusted server works like a plain one, cookies and all; one that
// does not verify gets nothing, and nothing goes on from TLS in the clear.

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <filesystem>
#include <httplib.h>
#include <memory>

#include "core/config_text.h"
#include "sim/tls_certificate.h"
#include "tests/core/updater_fixture.h"

namespace {

// Environment variables a test changes, put back as they were.
class SavedEnvironment {
public:
    // Each variable is unset once its value is noted, so the test begins with none of them. An
    // absent variable is kept as nullopt, apart from one that was set to empty text.
    explicit SavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // The value is copied here because the pointer from getenv need not stay good once
            // unsetenv has run.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    // A variable that was absent before is removed again, even when the test has set it in the
    // meantime.
    ~SavedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// A folder of CA certificates named by subject hash, as OpenSSL looks them up.
void HashedCaFolder(const std::filesystem::path& folder, const std::string& certificate)
{
    std::filesystem::create_directories(folder);
    std::FILE* file = std::fopen(certificate.c_str(), "r");
    // The ASSERT macros return without a value, so this helper has to be void and hands its result
    // over as files on disk.
    ASSERT_NE(file, nullptr);
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    ASSERT_NE(cert, nullptr);
    char name[16];
    // OpenSSL looks for eight hex digits of the subject hash, a dot and a counter for subjects
    // that share a hash. A hash of 0x1a2b3c gives "001a2b3c.0", and a lone certificate takes
    // counter 0. With the closing zero that is 11 characters, which fit the 16.
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert));
    X509_free(cert);
    // copy_file throws when the target exists, so one folder takes the same certificate only once.
    std::filesystem::copy_file(certificate, folder / name);
}

// Puts a TLS server beside the plain one of UpdaterTest. A test calls Reopen to get a session that
// trusts the chosen CA, runs the updater, then compares the log and the requests that each server
// saw.
class HttpsTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        trusted = sim::MakeSelfSignedCertificate(WorkDir().string(), "server");
        // The same name under another key: a CA file that trusts someone else.
        other = sim::MakeSelfSignedCertificate(WorkDir().string(), "other");
        tls = std::make_unique<sim::SimServer>(trusted);
        // Both sites add their routes before Start, so no request can meet a server that is only
        // half set up.
        tlsCheck.Install(*tls);
        tlsService.Install(*tls);
        tls->Start();
    }

    void TearDown() override
    {
        // The session lets go of its kept-alive connections first, so the
        // TLS server need not wait them out when it stops.
        updater.reset();
        // The updater is already null when the base class cleans up.
        UpdaterTest::TearDown();
    }

    // A new session that takes the CA settings as they are now, with both
    // hosts on the TLS server.
    void Reopen(const std::string& caFile, const std::string& caFolder = {}, const sim::SimServer* tlsServer = nullptr)
    {
        // A default argument cannot name a member, so null stands for the fixture's own server.
        if (!tlsServer)
            tlsServer = tls.get();
        // An empty argument leaves its variable as it is. What is set here stays set after the
        // call, so a test that reopens in a loop unsets it at the end of a round.
        if (!caFile.empty())
            ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
        if (!caFolder.empty())
            ::setenv("SSL_CERT_DIR", caFolder.c_str(), 1);
        // Taken as a copy from the old updater, which is destroyed when the new one is assigned
        // below. Only the two hosts change, the other settings carry over.
        Settings settings = updater->CurrentSettings();
        settings.checkHost = tlsServer->HostSetting();
        settings.serviceHost = tlsServer->HostSetting();
        HttpLimits limits;
        // Short limits, so that a connection that gets no answer ends its round within seconds.
        limits.connectTimeoutSeconds = 2;
        limits.stallTimeoutSeconds = 1;
        updater = std::make_unique<Updater>(CurlHttpSession::Open(limits), events, events, clock);
        updater->ApplySettings(settings);
    }

    std::string Unreachable(const sim::SimServer* tlsServer = nullptr) const
    {
        // The log names the host just as Reopen wrote it into the settings, and the line ends in
        // two blanks.
        return "Оштибка соединения с " + (tlsServer ? tlsServer : tls.get())->HostSetting() + "  ";
    }

    // Built before SetUp and destroyed after TearDown, so the values come back even when an ASSERT
    // ends a test early. The proxy variables are here because libcurl would send the requests to a
    // proxy instead of the local server. HTTP_PROXY in capitals is not listed, as libcurl does not
    // read it.
    SavedEnvironment environment{"SSL_CERT_FILE", "SSL_CERT_DIR", "https_proxy", "HTTPS_PROXY", "http_proxy",
                                 "no_proxy",      "NO_PROXY",     "ALL_PROXY",   "all_proxy"};
    sim::TlsFiles trusted;
    sim::TlsFiles other;
    std::unique_ptr<sim::SimServer> tls;
    sim::CheckSite tlsCheck{kAddress};
    sim::ServiceSite tlsService{"user", "secret"};
};

TEST_F(HttpsTest, ATrustedServerCarriesAWholeSynchronisationWithItsSessionCookie)
{
    // The file round comes first and unsets its variable at the end, so the folder round has to
    // find the CA through SSL_CERT_DIR alone. The folder is made in one round only, as the copy
    // into it requires.
    for (const bool byFolder : {false, true}) {
        SCOPED_TRACE(byFolder ? "CA in SSL_CERT_DIR" : "CA in SSL_CERT_FILE");
        if (byFolder) {
            HashedCaFolder(WorkDir() / "ca", trusted.certificate);
            Reopen({}, (WorkDir() / "ca").string());
        } else {
            Reopen(trusted.certificate);
        }
        // Comes after Reopen, so the log compared below holds only what SyncZones causes.
        ClearLogAndRequests();
        tls->ClearRequests();
        tlsService.SetZone("a.example", kStale);
        SetZones({"a.example"});

        EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::Complete);
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{
                      "Ваш IP: 203.0.113.7  ",
                      "user , авторизация прошла успешно  ",
                      "Получен IP a.example 192.0.2.1 ",
                      "Обновление a.example запущено... ",
                      "Получен IP a.example 203.0.113.7 ",
                      "IP a.example изменен ",
                  }));
        // Asks the simulated service itself, so the log's word is not the only proof of the
        // change.
        EXPECT_EQ(tlsService.Record("a.example"), kAddress);
        for (const auto& request : tls->Requests()) {
            // Other paths are passed over, since the request that logs on is made before there is
            // a session cookie to send.
            if (request.path == "/edit.php") {
                EXPECT_NE(request.cookie.find(sim::ServiceSite::kSessionCookie), std::string::npos)
                    << request.requestLine;
            }
        }
        EXPECT_TRUE(server.Requests().empty()) << "nothing goes the plain way";
        ::unsetenv("SSL_CERT_FILE");
        ::unsetenv("SSL_CERT_DIR");
    }
}

TEST_F(HttpsTest, AServerThatDoesNotVerifyGetsNoRequestAndTheFailureIsLogged)
{
    // Trusted through the CA file, but issued for another host than the one asked.
    const sim::TlsFiles misnamed = sim::MakeSelfSignedCertificate(WorkDir().string(), "misnamed", "service.example");
    // No site is installed on this server. Only its record of requests matters, and that has to
    // stay empty.
    sim::SimServer misnamedTls(misnamed);
    misnamedTls.Start();
    const struct {
        const char* name;
        // With an empty name Reopen sets nothing, and the round before has unset the variable. The
        // self-signed certificate made for this run is in no system store.
        std::string caFile; // empty: the system's store alone
        const sim::SimServer* server;
    } cases[] = {
        {"CA file of someone else", other.certificate, tls.get()},
        {"system store only", "", tls.get()},
        {"trusted, issued for another name", misnamed.certificate, &misnamedTls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen(c.caFile, {}, c.server);
        ClearLogAndRequests();
        tls->ClearRequests();
        misnamedTls.ClearRequests();

        EXPECT_EQ(updater->GetExternalIp(), std::nullopt);
        EXPECT_FALSE(updater->Logon());
        // Both hosts point at the same server, so the two failed calls leave two equal lines, one
        // for each.
        EXPECT_EQ(Entries(), (std::vector<std::string>{Unreachable(c.server), Unreachable(c.server)}));
        EXPECT_TRUE(tls->Requests().empty()) << "the password never left";
        EXPECT_TRUE(misnamedTls.Requests().empty()) << "the password never left";
        ::unsetenv("SSL_CERT_FILE");
    }
    // Its session lets go of the connection before the server stops.
    updater.reset();
}

TEST_F(HttpsTest, ARedirectStaysOnTls)
{
    // Uses the same certificate as the fixture's server, so one CA file covers both and the rounds
    // differ only in where the redirect leads.
    sim::SimServer redirecting(trusted);
    std::string target;
    // The handler reads the target anew at each request, so a round changes the redirect by
    // assigning the string before it asks.
    redirecting.Http().Get("/index.php",
                           [&target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    redirecting.Start();
    // The plain server could answer too, so a missing address in the second round comes from the
    // redirect not being followed, not from a dead end.
    check.Install(server);

    const struct {
        const char* name;
        std::string target;
        bool followed;
    } cases[] = {
        {"to another TLS server", tls->HostSetting() + "/index.php", true},
        {"to plain HTTP", "http://" + server.HostPort() + "/index.php", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reopen(trusted.certificate);
        // Has to follow Reopen, which points both hosts at the fixture's server.
        ChangeSettings([&redirecting](Settings& s) { s.checkHost = redirecting.HostSetting(); });
        ClearLogAndRequests();
        tls->ClearRequests();
        target = c.target;

        EXPECT_EQ(updater->GetExternalIp().has_value(), c.followed);
        // When the redirect is refused, the error names the host that was asked first, not the one
        // it pointed to.
        EXPECT_EQ(Entries(),
                  std::vector<std::string>{c.followed ? "Ваш IP: 203.0.113.7  "
                                                      : "Оштибка соединения с " + redirecting.HostSetting() + "  "});
        EXPECT_EQ(tls->Requests().size(), c.followed ? 1u : 0u);
        EXPECT_TRUE(server.Requests().empty());
    }
    // The redirecting server is local and ends before TearDown, so the session is closed here.
    updater.reset();
}

TEST(HostSetting, ASchemeInFrontIsTakenAsWritten)
{
    // No scheme means plain HTTP, and the scheme may be in capitals. A path, even a lone slash, a
    // user part or a second scheme makes the setting invalid. The empty hostPort of the invalid
    // rows is never compared.
    const struct {
        const char* setting;
        bool valid;
        bool https;
        const char* hostPort;
    } cases[] = {
        {"dns.example", true, false, "dns.example"},
        {"http://dns.example:8080", true, false, "dns.example:8080"},
        {"https://dns.example", true, true, "dns.example"},
        {"HTTPS://127.0.0.1:8443", true, true, "127.0.0.1:8443"},
        {"ftp://dns.example", false, false, ""},
        {"https://", false, false, ""},
        {"https://dns.example/", false, false, ""},
        {"https://user@dns.example", false, false, ""},
        {"https:/dns.example", false, false, ""},
        {"://dns.example", false, false, ""},
        {"https://https://dns.example", false, false, ""},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseHostSetting(c.setting);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.setting;
        if (parsed) {
            EXPECT_EQ(parsed->https, c.https) << c.setting;
            EXPECT_EQ(parsed->hostPort, c.hostPort) << c.setting;
        }
    }
}

TEST_F(UpdaterTest, HostSettingsWithASchemeSurviveARoundTripThroughConfigIni)
{
    // The capital in Check.example shows whether the host is kept letter for letter.
    WriteWorkFile("config.ini",
                  "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>5</check_t>\r\n"
                  "<notyfy_t>0</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>\r\n"
                  "<check_host>https://Check.example:8443</check_host>\r\n"
                  "<service_host>http://dns.example</service_host>");
    // Cleared before the load, so the last check covers loading and saving together.
    ClearLogAndRequests();
    ASSERT_EQ(updater->LoadConfig(), std::nullopt);
    EXPECT_EQ(updater->CurrentSettings().checkHost, Text("https://Check.example:8443"));
    EXPECT_EQ(updater->CurrentSettings().serviceHost, Text("http://dns.example"));

    EXPECT_TRUE(updater->SaveConfig(updater->CurrentSettings()).empty());
    // Read as plain text, so a fault that loading and saving share cannot hide.
    const std::string saved = ReadWorkFile("config.ini");
    EXPECT_NE(saved.find("<check_host>https://Check.example:8443</check_host>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<service_host>http://dns.example</service_host>"), std::string::npos) << saved;
    EXPECT_TRUE(Entries().empty()) << "no setting refused";
}

} // namespace
