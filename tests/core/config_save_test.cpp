// config.ini and log.inf through the updater: what a save writes back, what
// each failing step of a save tells the user, and a stored password that
// cannot be opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/config_text.h"
#include "core/password_store.h"
#include "tests/core/failing_file_ops.h"
#include "tests/core/updater_fixture.h"

namespace {

namespace fs = std::filesystem;

class ConfigSaveTest : public UpdaterTest {
protected:
    // The six value lines and one zone; the hosts point at the simulator
    // unless extra lines name others.
    std::string ConfigFile(const std::string& pwd, const std::string& checkHost, const std::string& serviceHost) const
    {
        return "<user>user</user>\r\n<pwd>" + pwd
            + "</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>0</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>"
              "\r\n<zone0>a.example</zone0>\r\n<check_host>"
            + checkHost + "</check_host>\r\n<service_host>" + serviceHost + "</service_host>";
    }
    std::string ConfigFile(const std::string& pwd) const
    {
        return ConfigFile(pwd, server.HostPort(), server.HostPort());
    }

    int LogonRequests() const
    {
        const auto requests = server.Requests();
        return static_cast<int>(std::count_if(requests.begin(), requests.end(),
                                              [](const auto& request) { return request.path == "/logon.php"; }));
    }

    std::string StoredPassword() const
    {
        return GetTagValue(ConfigTextFromFile(ReadWorkFile("config.ini")), "pwd").bytes();
    }
};

TEST_F(ConfigSaveTest, ASealedPasswordThatCannotBeOpenedIsNoPasswordUntilANewOneIsSaved)
{
    // Sealed with a key this user does not have (the key folder is empty).
    const std::string sealed = "cv1:" + std::string(56, 'A');
    WriteWorkFile("config.ini", ConfigFile(sealed));
    service.SetZone("a.example", kAddress);

    ASSERT_EQ(updater->LoadConfig(), std::nullopt);
    EXPECT_EQ(Entries(), std::vector<std::string>{"Ошибка в настройке pwd  "});
    EXPECT_EQ(events.appends.back().entry.level, 2);
    EXPECT_EQ(updater->CurrentSettings().password, Text());

    // Nothing is sent with the sealed text, and each attempt it stops says why.
    ClearLogAndRequests();
    EXPECT_FALSE(updater->Logon());
    EXPECT_EQ(updater->SyncZones().result, SyncOutcome::Result::LogonFailed);
    EXPECT_EQ(LogonRequests(), 0);
    EXPECT_EQ(
        Entries(),
        (std::vector<std::string>{"Ошибка в настройке pwd  ", "Ваш IP: 203.0.113.7  ", "Ошибка в настройке pwd  "}));

    // A save without a new password writes the stored value back unchanged.
    EXPECT_TRUE(updater->SaveConfig(updater->CurrentSettings()).empty());
    EXPECT_EQ(StoredPassword(), sealed);
    EXPECT_FALSE(updater->Logon());
    EXPECT_EQ(LogonRequests(), 0);

    // The password typed and saved is sealed anew and used.
    Settings typed = updater->CurrentSettings();
    typed.password = "secret";
    EXPECT_TRUE(updater->SaveConfig(typed).empty());
    EXPECT_NE(StoredPassword(), sealed);
    EXPECT_EQ(UnprotectPassword(StoredPassword()), "secret");
    EXPECT_EQ(updater->CurrentSettings().unopenedPassword, std::nullopt);
    EXPECT_TRUE(updater->Logon());
    EXPECT_EQ(LogonRequests(), 1);
}

TEST_F(ConfigSaveTest, ARefusedHostSettingServesTheDefaultAndIsWrittenBackAsTheUserWroteIt)
{
    const struct {
        std::string value;
        const char* checkInForce; // as a check_host list: the sites it leaves usable
    } refused[] = {
        {"bad host/x", "bad"},
        {"127.0.0.1:80/evil", kDefaultCheckHost},
        {"127.0.0.1\r\nHost: 127.0.0.2", "127.0.0.2"},
    };
    for (const auto& [value, checkInForce] : refused) {
        for (const bool badCheckHost : {true, false}) {
            const std::string checkHost = badCheckHost ? value : server.HostPort();
            const std::string serviceHost = badCheckHost ? server.HostPort() : value;
            const std::string file = ConfigFile(*ProtectPassword("secret"), checkHost, serviceHost);
            WriteWorkFile("config.ini", file);
            ClearLogAndRequests();

            ASSERT_EQ(updater->LoadConfig(), std::nullopt) << value;
            const Settings& applied = updater->CurrentSettings();
            EXPECT_EQ(applied.checkHost, badCheckHost ? Text(checkInForce) : Text(server.HostPort())) << value;
            EXPECT_EQ(applied.serviceHost, badCheckHost ? Text(server.HostPort()) : Text()) << value;
            EXPECT_EQ(Entries(),
                      std::vector<std::string>{std::string("Ошибка в настройке ")
                                               + (badCheckHost ? "check_host" : "service_host") + "  "})
                << value;

            EXPECT_TRUE(updater->SaveConfig(applied).empty()) << value;
            const Text saved = ConfigTextFromFile(ReadWorkFile("config.ini"));
            const Text expected = ConfigTextFromFile(file);
            EXPECT_EQ(GetTagValue(saved, "check_host"), GetTagValue(expected, "check_host")) << value;
            EXPECT_EQ(GetTagValue(saved, "service_host"), GetTagValue(expected, "service_host")) << value;
        }
    }
}

TEST_F(ConfigSaveTest, AListOfCheckSitesPastTheLimitServesItsFirstTenAndIsWrittenBackAsWritten)
{
    const std::string list = "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11";
    const std::string file = ConfigFile(*ProtectPassword("secret"), list, server.HostPort());
    WriteWorkFile("config.ini", file);
    ASSERT_EQ(updater->LoadConfig(), std::nullopt);
    EXPECT_EQ(updater->CurrentSettings().checkHost, Text("a0 a1 a2 a3 a4 a5 a6 a7 a8 a9"));
    EXPECT_EQ(Entries(), std::vector<std::string>{"Больше 10 сайтов в настройке check_host (лишние пропущены) "});

    EXPECT_TRUE(updater->SaveConfig(updater->CurrentSettings()).empty());
    EXPECT_EQ(GetTagValue(ConfigTextFromFile(ReadWorkFile("config.ini")), "check_host"), Text(list));
}

TEST_F(ConfigSaveTest, ASaveWhoseFileWouldReadOtherwiseWritesNothing)
{
    // Values the form refuses, had they come through some other way.
    const struct {
        const char* name;
        std::function<void(Settings&)> edit;
    } cases[] = {
        {"a zone planted", [](Settings& s) { s.user = "x<zone1>evil.example</zone1>"; }},
        {"a value cut short", [](Settings& s) { s.user = "a</user>b"; }},
        {"a later setting hidden",
         [](Settings& s) { s.zones = {"a.example<service_host>evil.example</service_host>"}; }},
        {"a line of its own", [](Settings& s) { s.user = "bob\n<zone1>evil.example</zone1>"; }},
    };
    const std::string old = ConfigFile(*ProtectPassword("secret"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteWorkFile("config.ini", old);
        ASSERT_EQ(updater->LoadConfig(), std::nullopt);
        ClearLogAndRequests();
        Settings edited = updater->CurrentSettings();
        c.edit(edited);
        bool written = false;
        EXPECT_TRUE(updater->SaveConfig(edited, &written).empty());
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadWorkFile("config.ini"), old);
        EXPECT_EQ(Entries(), std::vector<std::string>{"Ошибка записи файла конфигураций config.ini  "});
        // Read back: the old file is what is in force.
        EXPECT_EQ(updater->CurrentSettings().user, Text("user"));
        EXPECT_EQ(updater->CurrentSettings().zones, std::vector<Text>{"a.example"});
    }
}

TEST_F(ConfigSaveTest, EachFailingStepOfASaveGivesItsMessageAndKeepsTheOldFile)
{
    const std::string path = (WorkDir() / "config.ini").string();
    const std::string notWritten = "Ошибка записи файла конфигураций config.ini  ";
    const struct {
        FileStep step;
        int error;
        std::optional<FileError> shown; // the message box, or none and the entry
    } cases[] = {
        {FileStep::Open, EACCES, std::nullopt},         {FileStep::Open, ENOSPC, FileError::DiskFull},
        {FileStep::Write, EIO, FileError::Unknown},     {FileStep::Write, ENOSPC, FileError::DiskFull},
        {FileStep::Write, EDQUOT, FileError::DiskFull}, {FileStep::Fsync, EIO, FileError::DiskFull},
        {FileStep::Fsync, ENOSPC, FileError::DiskFull}, {FileStep::Close, EIO, FileError::DiskFull},
        {FileStep::Rename, EXDEV, std::nullopt},        {FileStep::Rename, ENOSPC, FileError::DiskFull},
    };
    const std::string old = ConfigFile(*ProtectPassword("secret"));
    for (const auto& c : cases) {
        const std::string label = std::string(StepName(c.step)) + " " + std::to_string(c.error);
        WriteWorkFile("config.ini", old);
        ClearLogAndRequests();
        Settings edited = updater->CurrentSettings();
        edited.user = "someone else";

        std::vector<FileProblem> problems;
        {
            // An open fails at the save's own temporary file, not at the password key.
            const ScopedFailingFileOps failing(c.step, c.error, "config.ini.tmp");
            problems = updater->SaveConfig(edited);
        }
        EXPECT_EQ(ReadWorkFile("config.ini"), old) << label;
        if (c.shown) {
            ASSERT_EQ(problems.size(), 1u) << label;
            EXPECT_EQ(problems[0].error, *c.shown) << label;
            EXPECT_EQ(problems[0].path, path) << label;
        } else {
            // Read back: the old file is what is in force.
            EXPECT_TRUE(problems.empty()) << label;
            EXPECT_EQ(Entries().at(0), notWritten) << label;
            EXPECT_EQ(updater->CurrentSettings().user, Text("user")) << label;
        }
    }

    // A file made read-only is not replaced, also for root.
    WriteWorkFile("config.ini", old);
    ASSERT_EQ(::chmod("config.ini", 0444), 0);
    ClearLogAndRequests();
    Settings edited = updater->CurrentSettings();
    edited.user = "someone else";
    EXPECT_TRUE(updater->SaveConfig(edited).empty());
    EXPECT_EQ(ReadWorkFile("config.ini"), old);
    EXPECT_EQ(Entries().at(0), notWritten);
}

// A save that may not write says so in the log, keeps the old file and reads
// it back: another user's config.ini link (as root in a service's folder),
// and another writer that keeps the folder's write lock.
TEST_F(ConfigSaveTest, ASaveNeitherFollowsAnotherUsersLinkNorOverwritesAnotherWriter)
{
    const std::string old = ConfigFile(*ProtectPassword("secret"));
    const fs::path victim = WorkDir().parent_path() / (WorkDir().filename().string() + "-victim");
    const struct {
        const char* name;
        bool needsRoot;
        std::function<void()> arrange;
        bool holdLock; // another writer keeps the folder's lock all the while
        std::string entry;
    } cases[] = {
        {"another user's link", true,
         [&] {
             WriteWorkFile(victim.string(), old);
             ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
             ASSERT_EQ(::unlink("config.ini"), 0);
             ASSERT_EQ(::symlink(victim.c_str(), "config.ini"), 0);
             ASSERT_EQ(::lchown("config.ini", 61234, 61234), 0);
             ASSERT_EQ(::chown(".", 61234, 61234), 0);
         },
         false, "Ошибка записи файла конфигураций config.ini  "},
        {"a writer that keeps the lock", false, [] {}, true,
         "Ошибка записи файла конфигураций config.ini занят другой программой "},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "[  SKIPPED ] " << c.name << ": only root can make a link that another user owns\n";
            continue;
        }
        WriteWorkFile("config.ini", old);
        ASSERT_EQ(updater->LoadConfig(), std::nullopt) << c.name;
        c.arrange();
        ClearLogAndRequests();
        const int lock = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (c.holdLock) {
            ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        }
        Settings edited = updater->CurrentSettings();
        edited.user = "someone else";
        bool written = false;
        EXPECT_TRUE(updater->SaveConfig(edited, &written).empty()) << c.name;
        ::close(lock);
        EXPECT_FALSE(written) << c.name;
        EXPECT_EQ(Entries().at(0), c.entry) << c.name;
        // Read back: the old file is what is in force.
        EXPECT_EQ(updater->CurrentSettings().user, Text("user")) << c.name;
        EXPECT_EQ(ReadWorkFile(c.needsRoot ? victim.string() : "config.ini"), old) << c.name;
        if (c.needsRoot) {
            struct stat info {};
            ASSERT_EQ(::stat(victim.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0640u);
            EXPECT_EQ(info.st_uid, 0u);
            ::unlink(victim.c_str());
            ::unlink("config.ini");
        }
        EXPECT_FALSE(fs::exists("config.ini.tmp")) << c.name;
    }
}

TEST_F(ConfigSaveTest, LogInfIsWrittenThroughALinkInPlaceWhenNeededAndNeverWhenReadOnly)
{
    // A folder that takes no temporary file: the existing file is written where it is.
    WriteWorkFile("log.inf", "");
    {
        const ScopedFailingFileOps failing(FileStep::Open, EACCES, "log.inf.tmp");
        updater->AddLogEntry("first", "", "", 0);
        EXPECT_EQ(failing.ops.failures, 1);
    }
    EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());

    // Read-only: left alone, whichever way the entry would be written.
    ASSERT_EQ(::chmod("log.inf", 0444), 0);
    const std::string before = ReadWorkFile("log.inf");
    updater->AddLogEntry("second", "", "", 0);
    updater->Log().ReplaceText(updater->Log().GetText(), UINT64_MAX);
    updater->AddLogEntry("third", "", "", 0);
    EXPECT_EQ(ReadWorkFile("log.inf"), before);
    ASSERT_EQ(::unlink("log.inf"), 0);

    // A link: the file it points to gets every entry, and the link stays.
    ASSERT_EQ(::mkdir("logs", 0700), 0);
    ASSERT_EQ(::symlink("logs/corvinet.log", "log.inf"), 0);
    updater->Log().ReplaceText(Text(), UINT64_MAX);
    updater->AddLogEntry("rewritten", "", "", 0);
    updater->AddLogEntry("appended", "", "", 0);
    EXPECT_EQ(ReadWorkFile("logs/corvinet.log"), updater->Log().GetText().bytes());
    struct stat info {};
    ASSERT_EQ(::lstat("log.inf", &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

} // namespace
