#pragma once
// The updater on its own, talking to both simulated sites on one loopback
// server, in a fresh working folder, with its events recorded.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/updater.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/sim_helpers.h"

// Everything the updater reported, in order.
class RecordingEvents : public UpdaterEvents, public TickTimer {
public:
    void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>& balloon) override
    {
        appends.push_back(append);
        balloons.push_back(balloon);
        if (onEntry)
            onEntry(append);
    }
    void ZoneListRead(const std::vector<Text>& names) override { zoneLists.push_back(names); }
    void SettingsLoaded(const Settings& settings) override { loaded.push_back(settings); }
    void StatusChanged(const UpdaterStatus& status) override { statuses.push_back(status); }
    void Arm(int milliseconds) override
    {
        armed = true;
        intervalMs = milliseconds;
    }
    void Stop() override { armed = false; }

    std::vector<LogAppend> appends;
    std::vector<std::optional<Balloon>> balloons; // one per entry
    std::vector<std::vector<Text>> zoneLists;
    std::vector<Settings> loaded;
    std::vector<UpdaterStatus> statuses;
    bool armed = false;
    int intervalMs = 0;
    // Runs after each entry is recorded, in the middle of the operation.
    std::function<void(const LogAppend&)> onEntry;
};

// A fresh working folder (config.ini, log.inf) and key folder per test.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_oldDir = std::filesystem::current_path();
        char pattern[] = "/tmp/corvinet-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::filesystem::current_path(m_dir);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "xdg").c_str(), 1);
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_oldDir);
        std::error_code ignored;
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_dir, ignored);
    }

    const std::filesystem::path& WorkDir() const { return m_dir; }

    // The bytes of a file in the working folder; empty when there is none.
    static std::string ReadWorkFile(const std::string& name)
    {
        std::ifstream file(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    static void WriteWorkFile(const std::string& name, const std::string& bytes)
    {
        std::ofstream file(name, std::ios::binary | std::ios::trunc);
        file << bytes;
        ASSERT_TRUE(file.good());
    }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_oldDir;
};

// A clock that always reads 03/15/12 09:05:07.
inline std::shared_ptr<FixedClock> TestClock() { return std::make_shared<FixedClock>(TestTime()); }

// An updater without a network, for what it does with its files, settings
// and log; its events recorded.
class OfflineUpdaterTest : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        NewUpdater();
    }

    // A fresh updater, and a fresh record of its events.
    void NewUpdater()
    {
        events = RecordingEvents();
        updater = std::make_unique<Updater>(nullptr, events, events, TestClock());
    }

    std::string ConfigPath() const { return (WorkDir() / "config.ini").string(); }

    template <typename Change> void ChangeSettings(Change change)
    {
        Settings settings = updater->CurrentSettings();
        change(settings);
        updater->ApplySettings(settings);
    }

    // The settings of a form as a user would leave it before saving.
    static Settings TypedForm()
    {
        Settings form;
        form.user = "bob";
        form.password = "s3cret";
        form.checkMinutes = 7;
        form.logSizeKb = 100;
        form.notifySeconds = 5;
        form.hideAtStart = 1;
        form.zones = {"a.ru", "b.ru"};
        return form;
    }

    RecordingEvents events;
    std::unique_ptr<Updater> updater;
};

class UpdaterTest : public WorkFolderTest {
protected:
    static constexpr const char* kAddress = "203.0.113.7";
    static constexpr const char* kStale = "192.0.2.1";

    void SetUp() override
    {
        WorkFolderTest::SetUp();
        check.Install(server);
        service.Install(server);
        AddRoutes();
        server.Start();
        clock = TestClock();
        updater = std::make_unique<Updater>(CurlHttpSession::Open(TestLimits()), events, events, clock);
        Settings settings;
        settings.checkHost = server.HostPort();
        settings.serviceHost = server.HostPort();
        settings.user = "user";
        settings.password = "secret";
        // Room for every entry of a test: the 1 KB default would drop the first ones.
        settings.logSizeKb = 64;
        updater->ApplySettings(settings);
    }

    void TearDown() override
    {
        // Its connections close before any server of a derived fixture stops,
        // which would otherwise wait out the kept-alive connection.
        updater.reset();
        WorkFolderTest::TearDown();
    }

    // Pages of a test's own, added before the server starts.
    virtual void AddRoutes() {}

    // A new updater on another session (or none), with the settings in force.
    void NewUpdater(std::unique_ptr<HttpSession> session)
    {
        const Settings settings = updater->CurrentSettings();
        updater = std::make_unique<Updater>(std::move(session), events, events, clock);
        updater->ApplySettings(settings);
    }

    void SetZones(std::initializer_list<const char*> zones)
    {
        Settings settings = updater->CurrentSettings();
        settings.zones.assign(zones.begin(), zones.end());
        updater->ApplySettings(settings);
    }

    template <typename Change> void ChangeSettings(Change change)
    {
        Settings settings = updater->CurrentSettings();
        change(settings);
        updater->ApplySettings(settings);
    }

    std::vector<std::string> RequestLines() const { return RequestLinesOf(server); }

    // The log's entries in UTF-8, without the time stamp and the line end.
    std::vector<std::string> Entries() const { return EntriesOf(AnsiToUtf8(updater->Log().GetText())); }

    void ClearLogAndRequests()
    {
        updater->Log().ReplaceText(Text(), UINT64_MAX);
        events.appends.clear();
        events.balloons.clear();
        server.ClearRequests();
    }

    sim::SimServer server;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{"user", "secret"};
    RecordingEvents events;
    std::shared_ptr<FixedClock> clock;
    std::unique_ptr<Updater> updater;
};
