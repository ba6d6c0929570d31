// config.ini and log.inf when things go wrong around them: the program
// killed in the middle of a save, a full disk, a read-only working folder,
// a folder where the file should be. Nothing is lost or left half written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <random>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/codepage.h"
#include "core/config_text.h"
#include "core/password_store.h"
#include "tests/config_files.h"
#include "tests/core/updater_fixture.h"

extern char** environ;

namespace {

// The regular files of a folder, sorted by name.
std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// --- killed in the middle of a save -----------------------------------------

// The two sets of settings the kill child saves in turn.
struct Version {
    const char* user;
    const char* password;
    int checkMinutes;
    int zones;
    const char* zoneSuffix;
};
const Version kVersions[] = {
    {"alpha", "first password", 5, 3, "a"},
    {"beta-with-a-longer-name", "second", 120, 20, "b"},
};

// A running file_kill_child, ready once it said so.
class KillChild {
public:
    KillChild(const char* mode, const std::string& folder)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        char* const argv[] = {const_cast<char*>(CORVINET_FILE_KILL_CHILD), const_cast<char*>(mode),
                              const_cast<char*>(folder.c_str()), nullptr};
        if (posix_spawn(&m_pid, CORVINET_FILE_KILL_CHILD, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~KillChild()
    {
        Kill();
        if (m_out >= 0)
            ::close(m_out);
    }

    // Waits until the child has said count lines (a sanitized child takes a
    // while to start).
    bool WaitLines(int count)
    {
        char c;
        while (m_lines < count) {
            pollfd ready{m_out, POLLIN, 0};
            if (m_pid < 0 || ::poll(&ready, 1, 30000) <= 0 || ::read(m_out, &c, 1) != 1)
                return false;
            m_lines += c == '\n';
        }
        return true;
    }

    // SIGKILL and reap; true when the child was still running until then.
    bool Kill()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    int m_lines = 0;
};

class FileKillTest : public WorkFolderTest {
protected:
    // The moments to kill at are drawn at random; CORVINET_TEST_SEED=N draws
    // the same ones as the run that printed seed N.
    static unsigned KillSeed()
    {
        if (const char* given = std::getenv("CORVINET_TEST_SEED"); given && *given)
            return static_cast<unsigned>(std::strtoul(given, nullptr, 10));
        return std::random_device{}();
    }

    // Kills a fresh child at a random moment, count times: after it said
    // "ready" and then 0 to saves - 1 more lines, and a random pause.
    template <typename Check> void KillRepeatedly(const char* mode, int count, int saves, int maxDelayUs, Check check)
    {
        const unsigned seed = KillSeed();
        std::printf("[ seed     ] CORVINET_TEST_SEED=%u\n", seed);
        std::fflush(stdout);
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
        std::uniform_int_distribution<int> lines(1, saves);
        for (int i = 0; i < count; ++i) {
            KillChild child(mode, WorkDir().string());
            ASSERT_TRUE(child.WaitLines(lines(random))) << "the child did not start";
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            ASSERT_TRUE(child.Kill()) << "the child ended by itself";
            check(i);
            if (HasFatalFailure() || HasNonfatalFailure()) {
                ADD_FAILURE() << "after kill " << i << " (seed " << seed << ")";
                return;
            }
        }
    }

    // Files whose names start with prefix, hidden ones included.
    int Leftovers(const std::string& prefix) const
    {
        const std::vector<std::string> files = FilesIn(WorkDir());
        return static_cast<int>(std::count_if(files.begin(), files.end(),
                                              [&prefix](const std::string& name) { return name.starts_with(prefix); }));
    }
};

TEST_F(FileKillTest, AKilledSaveLeavesTheOldOrTheNewConfigNeverAMix)
{
    int seen[2] = {0, 0};
    int missing = 0;
    // Killed during the first to fourth save, anywhere in it.
    KillRepeatedly("config", 40, 4, 15000, [&](int) {
        const std::string bytes = ReadWorkFile("config.ini");
        if (bytes.empty()) {
            // Only before the very first save completed.
            ASSERT_EQ(seen[0] + seen[1], 0) << "config.ini vanished or was emptied";
            ASSERT_FALSE(std::filesystem::exists("config.ini")) << "an empty config.ini";
            ++missing;
            return;
        }
        const ConfigValues values = ParseConfigText(ConfigTextFromFile(bytes));
        // Whole: exactly the file these values make, nothing cut off or left over.
        ASSERT_EQ(BuildConfigFile(values), bytes);
        const Version* version = nullptr;
        for (const Version& v : kVersions)
            if (values.user == Text(v.user))
                version = &v;
        ASSERT_NE(version, nullptr) << bytes;
        ++seen[version - kVersions];
        EXPECT_EQ(UnprotectPassword(values.password.bytes()), version->password);
        EXPECT_EQ(values.checkMinutes, version->checkMinutes);
        ASSERT_EQ(static_cast<int>(values.zones.size()), std::min(version->zones, 20));
        for (int z = 0; z < version->zones; ++z)
            EXPECT_EQ(values.zones[static_cast<std::size_t>(z)],
                      Text::format("zone%02d.%s.example", z, version->zoneSuffix));
    });
    // The kills fell on saves of both kinds, so they hit the save loop.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    RecordProperty("missing", missing);
    // A kill between making the temporary file and renaming it leaves that
    // file behind (readable by its owner only), always under the same name,
    // so they never pile up; the config itself is whole.
    EXPECT_LE(Leftovers("config.ini."), 1);
    EXPECT_EQ(Leftovers("config.ini."), Leftovers("config.ini.tmp"));
}

TEST_F(FileKillTest, AKilledLogEntryLeavesAWholeLogFile)
{
    const std::regex line(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d - entry (\d+) 0123456789abcdefghijklmnopqrstuvwxyz $)");
    int checked = 0;
    // The child's log holds 2 KB: the kills fall on appends and on the
    // batch drops that rewrite the file.
    KillRepeatedly("log", 30, 1, 40000, [&](int) {
        const std::string bytes = ReadWorkFile("log.inf");
        if (bytes.empty()) {
            ASSERT_FALSE(std::filesystem::exists("log.inf")) << "an empty log.inf";
            return;
        }
        ++checked;
        ASSERT_GE(bytes.size(), 2u);
        ASSERT_LE(bytes.size(), 2048u);
        ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "cut off mid-line";
        // Consecutive entries of one run, each line whole.
        long previous = -1;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t end = bytes.find("\r\n", at);
            const std::string text = bytes.substr(at, end - at);
            at = end + 2;
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            const long number = std::stol(match[1].str());
            if (previous >= 0) {
                ASSERT_EQ(number, previous + 1);
            }
            previous = number;
        }
    });
    EXPECT_GT(checked, 0);
    // At most the one temporary file of a fixed name is left over.
    for (const std::string& name : FilesIn(WorkDir()))
        EXPECT_TRUE(name == "log.inf" || name == "log.inf.tmp") << name;
}

// --- a full disk and a read-only folder --------------------------------------

// A small tmpfs over the test's working folder, in a mount namespace of this
// thread's own, so nothing outside the test sees it.
class PrivateTmpfs {
public:
    // Empty on success, else why it cannot be done here.
    std::string Mount(const std::filesystem::path& folder, std::size_t bytes)
    {
        m_folder = folder.string();
        static bool unshared = false;
        if (!unshared) {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare: ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("private mounts: ") + std::strerror(errno);
            unshared = true;
        }
        m_options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("corvinet-test", m_folder.c_str(), "tmpfs", 0, m_options.c_str()) != 0)
            return std::string("mount tmpfs: ") + std::strerror(errno);
        m_mounted = true;
        // The working folder is now the tmpfs: enter it again.
        std::filesystem::current_path(folder);
        return {};
    }
    bool SetReadOnly(bool readOnly)
    {
        return ::mount("corvinet-test", m_folder.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       m_options.c_str())
            == 0;
    }
    void Unmount()
    {
        if (m_mounted) {
            std::filesystem::current_path("/");
            ::umount2(m_folder.c_str(), MNT_DETACH);
            m_mounted = false;
        }
    }
    ~PrivateTmpfs() { Unmount(); }

private:
    std::string m_folder;
    std::string m_options;
    bool m_mounted = false;
};

// An updater that has read config.ini, with a key for its password made
// while the folder could still take it ($XDG_CONFIG_HOME is inside).
class FolderStateTest : public OfflineUpdaterTest {
protected:
    void ReadTheKnownFile()
    {
        WriteWorkFile("config.ini", kKnownFile);
        ASSERT_TRUE(ProtectPassword("warm-up"));
        ASSERT_FALSE(updater->LoadConfig());
        events = RecordingEvents();
        Settings settings = updater->CurrentSettings();
        settings.logSizeKb = 64;
        updater->ApplySettings(settings);
    }

    // The settings a user typed into the form before saving.
    Settings Form() const
    {
        Settings form = updater->CurrentSettings();
        form.user = "carol";
        form.password = "n3w-pass";
        form.checkMinutes = 9;
        form.logSizeKb = 64;
        form.notifySeconds = 0;
        form.zones = {"c.ru"};
        return form;
    }

    PrivateTmpfs m_tmpfs;
};

class DiskTest : public FolderStateTest {
protected:
    void SetUp() override
    {
        FolderStateTest::SetUp();
        const std::string why = m_tmpfs.Mount(WorkDir(), 256 * 1024);
        if (!why.empty())
            GTEST_SKIP() << "no private tmpfs here (" << why << "); the failing writes are also covered by "
                         << "ConfigTest.AFailedWriteKeepsTheOldFileAndTheFormsValues";
        ReadTheKnownFile();
    }
    void TearDown() override
    {
        m_tmpfs.Unmount();
        FolderStateTest::TearDown();
    }

    // Writes a file until the disk is full.
    void FillDisk()
    {
        const int fd = ::open("filler", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1024 && ::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
             ++i) {
        }
        // Down to the last byte.
        for (int i = 0; i < 4096 && ::write(fd, "x", 1) == 1; ++i) {
        }
        ::close(fd);
        // Not one more byte fits.
        const int probe = ::open("probe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(probe, 0);
        EXPECT_NE(::write(probe, "x", 1), 1);
        ::close(probe);
        ::unlink("probe");
    }
};

TEST_F(DiskTest, AFullDiskStopsTheSaveAndKeepsBothFilesWhole)
{
    updater->AddLogEntry("first", "", "", 0);
    updater->AddLogEntry("second", "", "", 0);
    const std::string logBefore = ReadWorkFile("log.inf");
    ASSERT_EQ(logBefore, updater->Log().GetText().bytes());
    FillDisk();

    const std::vector<FileProblem> problems = updater->SaveConfig(Form());
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    ASSERT_EQ(problems.size(), 1u);
    // Which of the two the user hears of depends on whether the write or the
    // close found the disk full; both name the file.
    EXPECT_TRUE(problems[0].error == FileError::DiskFull || problems[0].error == FileError::Unknown);
    EXPECT_EQ(problems[0].path, ConfigPath());
    // No read-back.
    EXPECT_FALSE(events.armed);
    EXPECT_TRUE(events.loaded.empty());

    // Entries reach the log text. log.inf takes them while its last block
    // has room, then keeps its last whole text: never a line cut off.
    std::string lastFile = logBefore;
    bool refused = false;
    for (int i = 0; i < 300; ++i) {
        updater->AddLogEntry("third", Text::format("%03d", i), "", 0);
        const std::string file = ReadWorkFile("log.inf");
        ASSERT_TRUE(file == updater->Log().GetText().bytes() || file == lastFile) << "after entry " << i;
        refused = refused || file != updater->Log().GetText().bytes();
        lastFile = file;
    }
    EXPECT_TRUE(refused) << "the disk never filled up";
    EXPECT_NE(updater->Log().GetText().bytes().find("third 299"), std::string::npos);
    EXPECT_EQ(FilesIn(WorkDir()), (std::vector<std::string>{"config.ini", "filler", "log.inf"}));

    // Room again: the next save and the next entry go through whole.
    ASSERT_TRUE(std::filesystem::remove("filler"));
    EXPECT_TRUE(updater->SaveConfig(Form()).empty());
    EXPECT_EQ(updater->CurrentSettings().user, Text("carol"));
    EXPECT_EQ(updater->CurrentSettings().checkMinutes, 9);
    EXPECT_EQ(UnprotectPassword(ParseConfigText(ConfigTextFromFile(ReadWorkFile("config.ini"))).password.bytes()),
              "n3w-pass");
    updater->AddLogEntry("fourth", "", "", 0);
    EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
}

// Two ways a folder turns read-only: a read-only file system refuses every
// write (EROFS), also to log.inf; a folder's mode refuses new files (EACCES)
// but not a write to a file already there, so log.inf takes its entries.
enum class ReadOnlyBy { Mount, FolderMode };

void PrintTo(ReadOnlyBy by, std::ostream* out)
{
    *out << (by == ReadOnlyBy::Mount ? "a read-only mount" : "mode 0500");
}

class ReadOnlyFolderTest : public FolderStateTest, public ::testing::WithParamInterface<ReadOnlyBy> {
protected:
    void SetUp() override
    {
        FolderStateTest::SetUp();
        if (GetParam() == ReadOnlyBy::Mount) {
            const std::string why = m_tmpfs.Mount(WorkDir(), 256 * 1024);
            if (!why.empty())
                GTEST_SKIP() << "no private tmpfs here (" << why << "); the FolderMode0500 case covers it";
        } else if (::geteuid() == 0) {
            GTEST_SKIP() << "running as root, which writes into read-only folders; the ReadOnlyMount case covers it";
        }
        ReadTheKnownFile();
    }
    void TearDown() override
    {
        m_tmpfs.Unmount();
        FolderStateTest::TearDown();
    }

    bool SetReadOnly(bool readOnly)
    {
        if (GetParam() == ReadOnlyBy::Mount)
            return m_tmpfs.SetReadOnly(readOnly);
        return ::chmod(WorkDir().c_str(), readOnly ? 0500 : 0700) == 0;
    }
};

TEST_P(ReadOnlyFolderTest, KeepsTheOldFileAndReadsItBack)
{
    updater->AddLogEntry("before", "", "", 0);
    const std::string logBefore = ReadWorkFile("log.inf");
    // The front-end lets go of log.inf once an operation is through; a file
    // held open for writing would keep the mount from turning read-only.
    updater->Log().ReleaseFile();
    ASSERT_TRUE(SetReadOnly(true)) << std::strerror(errno);

    // Nothing could be written: no problem to show, a log entry, and the
    // read-back put the old file's values over the form's.
    EXPECT_TRUE(updater->SaveConfig(Form()).empty());
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    EXPECT_NE(AnsiToUtf8(updater->Log().GetText()).find("Ошибка записи файла конфигураций config.ini  \r\n"),
              std::string::npos);
    const Settings& settings = updater->CurrentSettings();
    EXPECT_EQ(settings.user, Text("bob"));
    EXPECT_EQ(settings.password, Text("plain"));
    EXPECT_EQ(settings.checkMinutes, 5);
    EXPECT_EQ(settings.zones.size(), 2u);
    EXPECT_TRUE(events.armed);

    updater->AddLogEntry("while read-only", "", "", 0);
    EXPECT_NE(updater->Log().GetText().bytes().find("while read-only"), std::string::npos);
    if (GetParam() == ReadOnlyBy::Mount) {
        EXPECT_EQ(ReadWorkFile("log.inf"), logBefore);
    } else {
        EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
    }

    ASSERT_TRUE(SetReadOnly(false));
    EXPECT_TRUE(updater->SaveConfig(Form()).empty());
    EXPECT_EQ(updater->CurrentSettings().user, Text("carol"));
    updater->AddLogEntry("after", "", "", 0);
    EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
    EXPECT_EQ(FilesIn(WorkDir()), (std::vector<std::string>{"config.ini", "log.inf"}));
}

INSTANTIATE_TEST_SUITE_P(Folder, ReadOnlyFolderTest, ::testing::Values(ReadOnlyBy::Mount, ReadOnlyBy::FolderMode),
                         [](const ::testing::TestParamInfo<ReadOnlyBy>& param) {
                             return param.param == ReadOnlyBy::Mount ? "ReadOnlyMount" : "FolderMode0500";
                         });

// --- folders where the files should be ---------------------------------------

using FolderInPlaceTest = OfflineUpdaterTest;

// Read at start or after a save, a folder named config.ini is a missing
// file; the save itself writes nothing and leaves no temporary file.
TEST_F(FolderInPlaceTest, AConfigFolderIsAMissingFileAtStartAndAfterASave)
{
    const struct {
        const char* name;
        std::function<std::vector<FileProblem>(Updater&)> act;
        Text user; // in force afterwards
        int checkMinutes;
        bool saved; // the log says the save wrote nothing, into log.inf at the form's size
    } cases[] = {
        {"at start",
         [](Updater& started) {
             const std::optional<FileProblem> problem = started.Start();
             return problem ? std::vector<FileProblem>{*problem} : std::vector<FileProblem>{};
         },
         "before", 0, false},
        {"saving the form", [](Updater& saving) { return saving.SaveConfig(TypedForm()); }, "bob", 7, true},
    };
    ASSERT_TRUE(std::filesystem::create_directory("config.ini"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove("log.inf");
        NewUpdater();
        Settings before;
        before.user = "before";
        before.zones = {"old.ru"};
        updater->ApplySettings(before);

        const std::vector<FileProblem> problems = c.act(*updater);

        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].error, FileError::ConfigMissing);
        EXPECT_EQ(problems[0].path, ConfigPath());
        EXPECT_TRUE(updater->CurrentSettings().zones.empty());
        EXPECT_EQ(updater->CurrentSettings().user, c.user);
        EXPECT_EQ(updater->CurrentSettings().checkMinutes, c.checkMinutes);
        EXPECT_FALSE(events.armed);
        EXPECT_TRUE(events.loaded.empty());
        EXPECT_TRUE(std::filesystem::is_directory("config.ini"));
        if (c.saved) {
            EXPECT_NE(AnsiToUtf8(updater->Log().GetText()).find("Ошибка записи файла конфигураций config.ini  \r\n"),
                      std::string::npos);
            EXPECT_EQ(FilesIn(WorkDir()), std::vector<std::string>{"log.inf"});
            EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
        } else {
            EXPECT_EQ(updater->Log().GetText(), Text());
            EXPECT_EQ(FilesIn(WorkDir()), std::vector<std::string>{});
        }
    }
}

TEST_F(FolderInPlaceTest, ALogFolderLeavesTheEntriesInTheLogTextOnly)
{
    // Whatever the log's size.
    for (const int logSizeKb : {1, 64}) {
        SCOPED_TRACE(logSizeKb);
        ASSERT_TRUE(std::filesystem::create_directory("log.inf"));
        NewUpdater();
        Settings settings;
        settings.logSizeKb = logSizeKb;
        updater->ApplySettings(settings);
        updater->AddLogEntry("one", "", "", 1);
        updater->AddLogEntry("two", "", "", 2);
        EXPECT_EQ(AnsiToUtf8(updater->Log().GetText()), "03/15/12 09:05:07 - one   \r\n03/15/12 09:05:07 - two   \r\n");
        EXPECT_EQ(events.appends.size(), 2u);
        EXPECT_TRUE(std::filesystem::is_directory("log.inf"));
        EXPECT_EQ(FilesIn(WorkDir()), std::vector<std::string>{});

        // The folder gone, the next entry writes the whole text.
        std::filesystem::remove("log.inf");
        updater->AddLogEntry("three", "", "", 0);
        EXPECT_EQ(ReadWorkFile("log.inf"), updater->Log().GetText().bytes());
        std::filesystem::remove("log.inf");
    }
}

} // namespace
