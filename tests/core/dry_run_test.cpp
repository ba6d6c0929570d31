// The dry run: everything a synchronisation reads, nothing it changes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "sim/fault_server.h"
#include "tests/core/updater_fixture.h"

using ::testing::ElementsAre;

namespace {

// Runs the updater's dry run against the simulated sites and holds three things against what is
// expected: the report, the requests sent and the files left in the work folder. SetUp gives the
// service one stale zone and one up to date, and writes a config.ini naming both. The helpers keep
// the text last written in m_config, so that Rewrite can vary it and ExpectNoFileWritten can
// compare the file with it. One test follows a run that succeeds, the other a table of cases that
// fail at some step, bar one.
class DryRunTest : public UpdaterTest {
protected:
    void SetUp() override
    {
        UpdaterTest::SetUp();
        service.SetZone("c.example", kStale);
        service.SetZone("b.example", kAddress);
        // c.example stands before b.example on purpose: the report and the requests must follow
        // the order of config.ini, which a sorted list would not.
        WriteConfig(server.HostPort(), {"c.example", "b.example"});
    }

    // A config.ini as a save leaves it, with a log of its own.
    void WriteConfig(const std::string& checkHost, const std::vector<std::string>& zones)
    {
        std::string text = "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>5</notyfy_t>"
                           "\r\n<hide>0</hide>\r\n<log_size>64</log_size>";
        for (std::size_t i = 0; i < zones.size(); ++i)
            text += "\r\n<zone" + std::to_string(i) + ">" + zones[i] + "</zone" + std::to_string(i) + ">";
        // Only the check host varies by parameter; the service host is the simulated server in
        // every config written here, and a case that needs another one goes through Rewrite.
        text += "\r\n<check_host>" + checkHost + "</check_host>\r\n<service_host>" + server.HostPort()
            + "</service_host>";
        WriteWorkFile("config.ini", text);
        m_config = text;
    }

    // config.ini as written, with one piece of it replaced.
    void Rewrite(const std::string& from, const std::string& to)
    {
        // Finds the first match only. The server's host and port stand in check_host before
        // service_host, so a caller aiming at the latter has to include its opening tag in the
        // text to replace.
        const std::size_t at = m_config.find(from);
        // A fatal assertion leaves only this helper: the test is marked failed but runs on with
        // the config unchanged.
        ASSERT_NE(at, std::string::npos) << from;
        m_config.replace(at, from.size(), to);
        WriteWorkFile("config.ini", m_config);
    }

    // Neither config.ini nor log.inf was touched.
    void ExpectNoFileWritten() const
    {
        // Compares the whole text, so even a save that kept the same settings but laid them out
        // differently would show.
        EXPECT_EQ(ReadWorkFile("config.ini"), m_config);
        EXPECT_FALSE(std::filesystem::exists(WorkDir() / "log.inf"));
    }

    // Must follow each write of config.ini, since it is both the base for the next Rewrite and the
    // expected content afterwards.
    std::string m_config;
};

TEST_F(DryRunTest, ReadsEveryZoneAndSaysWhichWouldChangeWithoutSendingAnUpdate)
{
    const DryRunReport report = updater->DryRun();

    EXPECT_TRUE(report.Complete());
    EXPECT_EQ(report.address, Text(kAddress));
    EXPECT_TRUE(report.loggedOn);
    ASSERT_EQ(report.zones.size(), 2u);
    EXPECT_EQ(report.zones[0].zone, Text("c.example"));
    EXPECT_EQ(report.zones[0].record, Text(kStale));
    EXPECT_TRUE(report.zones[0].wouldChange);
    EXPECT_EQ(report.zones[1].zone, Text("b.example"));
    EXPECT_EQ(report.zones[1].record, Text(kAddress));
    EXPECT_FALSE(report.zones[1].wouldChange);

    // The full list in order: one check, one logon, one read per zone. An update request for the
    // stale c.example would be a fifth element and fail the match.
    EXPECT_THAT(RequestLines(), ElementsAre(kCheckRequest, kLogonRequest, Read("c.example"), Read("b.example")));
    EXPECT_EQ(service.Record("c.example"), kStale);
    ExpectNoFileWritten();
    // The entries were made all the same, for a front-end to show.
    EXPECT_THAT(Entries(),
                ElementsAre("Ваш IP: 203.0.113.7  ", "user , авторизация прошла успешно  ",
                            "Получен IP c.example 192.0.2.1 ", "Получен IP b.example 203.0.113.7 "));

    // After it the log goes to its file again.
    updater->AddLogEntry("after", "", "", 0);
    // Shows that holding the log back from its file ends with the dry run and does not stick to
    // the updater.
    EXPECT_TRUE(std::filesystem::exists(WorkDir() / "log.inf"));
}

TEST_F(DryRunTest, StopsAtTheFirstStepThatFailsAndWritesNothing)
{
    // Declared before the table because a case captures it by reference, and its port has to go on
    // refusing while the loop runs.
    sim::RefusingPort refusing;
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool configRead, addressFound, loggedOn;
        // Kept apart because a zone that fails to read is still listed, without a record: with
        // c.example unreadable the report has 2 zones and 1 record, and b.example is still asked
        // for.
        std::size_t zonesListed, zonesRead;
        std::vector<std::string> requests;
        // Settings that keep anything from being asked, each with its entry, once.
        std::vector<Text> unusable = {};
    } cases[] = {
        {"config.ini missing", [] { std::filesystem::remove("config.ini"); }, false, false, false, 0, 0, {}},
        {"no check site answers",
         [this, &refusing] {
             WriteConfig(refusing.HostPort(), {"c.example", "b.example"});
         },
         true,
         false,
         false,
         0,
         0,
         {}},
        {"a check site refused in the list, the next one answers",
         [this] { WriteConfig("bad/x " + server.HostPort(), {"c.example"}); },
         true,
         true,
         true,
         1,
         1,
         {kCheckRequest, kLogonRequest, Read("c.example")}},
        {"logon refused",
         [this] { service.SetRefuseLogon(true); },
         true,
         true,
         false,
         0,
         0,
         {kCheckRequest, kLogonRequest}},
        {"a zone that cannot be read",
         [this] { service.SetZoneFault("c.example", sim::ZoneFault::Unreadable); },
         true,
         true,
         true,
         2,
         1,
         {kCheckRequest, kLogonRequest, Read("c.example"), Read("b.example")}},
        {"a sealed password this user's key cannot open",
         [this] { Rewrite("<pwd>secret</pwd>", "<pwd>cv1:" + std::string(56, 'A') + "</pwd>"); },
         true,
         false,
         false,
         0,
         0,
         {},
         {"pwd"}},
        {"no service site",
         [this] { Rewrite("<service_host>" + server.HostPort() + "</service_host>", ""); },
         true,
         false,
         false,
         0,
         0,
         {},
         {"service_host"}},
        {"a service site that names no host",
         [this] { Rewrite("<service_host>" + server.HostPort(), "<service_host>dns.example/x"); },
         true,
         false,
         false,
         0,
         0,
         {},
         {"service_host"}},
        {"every check site refused",
         [this] { WriteConfig("bad/x ftp://" + server.HostPort(), {"c.example"}); },
         true,
         false,
         false,
         0,
         0,
         {},
         {"check_host"}},
        {"each of them",
         [this] {
             // Has to come first: it builds the text anew, and would undo both replacements below
             // if it ran after them.
             WriteConfig("bad/x", {"c.example"});
             Rewrite("<pwd>secret</pwd>", "<pwd>cv1:" + std::string(56, 'A') + "</pwd>");
             Rewrite("<service_host>" + server.HostPort() + "</service_host>", "");
         },
         true,
         false,
         false,
         0,
         0,
         {},
         {"pwd", "check_host", "service_host"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The service outlives each case, so a refused logon or a zone fault would otherwise carry
        // over into the next one.
        service.SetRefuseLogon(false);
        service.SetZoneFault("c.example", sim::ZoneFault::None);
        // Also brings back the file that the first case removes, and undoes the replacements of
        // the later ones.
        WriteConfig(server.HostPort(), {"c.example", "b.example"});
        c.arrange();
        // Comes after arrange so that the requests and entries compared below belong to the dry
        // run alone.
        ClearLogAndRequests();

        const DryRunReport report = updater->DryRun();
        EXPECT_EQ(!report.configProblem, c.configRead);
        EXPECT_EQ(report.address.has_value(), c.addressFound);
        EXPECT_EQ(report.loggedOn, c.loggedOn);
        EXPECT_EQ(report.zones.size(), c.zonesListed);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(report.zones.begin(), report.zones.end(),
                                                         [](const ZonePreview& z) { return z.record.has_value(); })),
                  c.zonesRead);
        // Failing early is not complete even though no zone is missing: with no check site the
        // counts agree, 0 and 0, but loggedOn is false. With one unreadable zone the logon holds
        // and 2 against 1 decides.
        EXPECT_EQ(report.Complete(), c.configRead && c.loggedOn && c.zonesListed == c.zonesRead);
        EXPECT_EQ(RequestLines(), c.requests);
        EXPECT_EQ(report.unusableSettings, c.unusable);
        std::vector<std::string> said;
        for (const Text& tag : c.unusable)
            said.push_back("Ошибка в настройке " + tag.bytes() + "  ");
        // The other cases make entries of their own kind, which this table does not list, so the
        // log is compared only where settings are unusable. There it must hold one entry per
        // setting, in the order reported, and nothing else.
        if (!c.unusable.empty()) {
            EXPECT_EQ(Entries(), said);
        }
        // With config.ini removed there is no file to equal m_config, so that case is left to the
        // check of log.inf below.
        if (c.configRead)
            ExpectNoFileWritten();
        EXPECT_FALSE(std::filesystem::exists(WorkDir() / "log.inf"));
    }
}

} // namespace
