// config.ini and log.inf when things go wrong around them: the program
// killed in the middle of a save, a full disk, a read-only working folder,
// a folder where the file should be. Nothing is lost or left half written.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/codepage.h"
#include "window/message_box.h"
#include "core/config_text.h"
#include "core/password_store.h"
#include "support.h"

extern char** environ;

namespace {

const std::string kOldFile = "<user>bob</user>\r\n<pwd>plain</pwd>\r\n<check_t>5</check_t>\r\n"
                             "<notyfy_t>3</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>100</log_size>\r\n"
                             "<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>";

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
    KillChild(const char* mode, const QString& folder)
    {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string dir = folder.toStdString();
        char* const argv[] = {const_cast<char*>(CORVINET_FILE_KILL_CHILD), const_cast<char*>(mode),
                              const_cast<char*>(dir.c_str()), nullptr};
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

class FileKillTest : public DialogTest {
protected:
    // Kills a fresh child at a random moment, count times: after it said
    // "ready" and then 0 to saves - 1 more lines, and a random pause.
    template <typename Check>
    void KillRepeatedly(const char* mode, int count, int saves, int maxDelayUs, Check check)
    {
        const unsigned seed = std::random_device{}();
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> delayUs(0, maxDelayUs);
        std::uniform_int_distribution<int> lines(1, saves);
        for (int i = 0; i < count; ++i) {
            KillChild child(mode, WorkDir());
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

    int Leftovers(const QString& pattern) const
    {
        return static_cast<int>(QDir(WorkDir()).entryList({pattern}, QDir::Files | QDir::Hidden).size());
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
            ASSERT_FALSE(QFileInfo::exists("config.ini")) << "an empty config.ini";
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
            EXPECT_EQ(values.zones[z], Text::format("zone%02d.%s.example", z, version->zoneSuffix));
    });
    // The kills fell on saves of both kinds, so they hit the save loop.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    RecordProperty("missing", missing);
    // A kill between making the temporary file and renaming it leaves that
    // file behind (readable by its owner only), always under the same name,
    // so they never pile up; the config itself is whole.
    EXPECT_LE(Leftovers("config.ini.*"), 1);
    EXPECT_EQ(Leftovers("config.ini.*"), Leftovers("config.ini.tmp"));
}

TEST_F(FileKillTest, AKilledLogEntryLeavesAWholeLogFile)
{
    const QRegularExpression line(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d - entry (\d+) 0123456789abcdefghijklmnopqrstuvwxyz $)");
    int checked = 0;
    KillRepeatedly("log", 30, 1, 40000, [&](int) {
        const std::string bytes = ReadWorkFile("log.inf");
        if (bytes.empty()) {
            ASSERT_FALSE(QFileInfo::exists("log.inf")) << "an empty log.inf";
            return;
        }
        ++checked;
        ASSERT_GE(bytes.size(), 2u);
        ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n") << "cut off mid-line";
        // Consecutive entries of one run, each line whole.
        const QStringList lines = QString::fromStdString(bytes).split("\r\n", Qt::SkipEmptyParts);
        long previous = -1;
        for (const QString& text : lines) {
            const auto match = line.match(text);
            ASSERT_TRUE(match.hasMatch()) << text.toStdString();
            const long number = match.captured(1).toLong();
            if (previous >= 0) {
                ASSERT_EQ(number, previous + 1);
            }
            previous = number;
        }
    });
    EXPECT_GT(checked, 0);
    // At most the one temporary file of a fixed name is left over.
    for (const QString& name : QDir(WorkDir()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_TRUE(name == "log.inf" || name == "log.inf.tmp") << name.toStdString();
}

// --- a full disk and a read-only folder --------------------------------------

// A small tmpfs over the test's working folder, in a mount namespace of this
// thread's own, so nothing outside the test sees it.
class PrivateTmpfs {
public:
    // Empty on success, else why it cannot be done here.
    std::string Mount(const QString& folder, std::size_t bytes)
    {
        m_folder = folder.toStdString();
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
        QDir::setCurrent(folder);
        return {};
    }
    bool SetReadOnly(bool readOnly)
    {
        return ::mount("corvinet-test", m_folder.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       m_options.c_str())
               == 0;
    }
    ~PrivateTmpfs()
    {
        if (m_mounted) {
            QDir::setCurrent("/");
            ::umount2(m_folder.c_str(), MNT_DETACH);
        }
    }

private:
    std::string m_folder;
    std::string m_options;
    bool m_mounted = false;
};

class DiskTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        const std::string why = m_tmpfs.Mount(WorkDir(), 256 * 1024);
        if (!why.empty())
            GTEST_SKIP() << "no private tmpfs here (" << why << "); the failing writes are also covered by "
                         << "SettingsTest.AFailedWriteKeepsTheOldFileAndStopsTheSave";
        WriteWorkFile("config.ini", kOldFile);
        // The key lives in the working folder here ($XDG_CONFIG_HOME); make it
        // while there is room.
        ASSERT_TRUE(ProtectPassword("warm-up"));
        dlg->m_nLogSizeKb = 64;
    }

    void FillForm()
    {
        dlg->m_edtUser->setText("carol");
        dlg->m_edtPassword->setText("n3w-pass");
        dlg->m_edtPeriod->setText("9");
        dlg->m_edtLogSize->setText("64");
        dlg->m_edtNotify->setText("0");
        dlg->m_lstZones->clear();
        dlg->m_lstZones->addItem("c.ru");
    }

    // Writes a file until the disk is full.
    void FillDisk()
    {
        QFile filler("filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<qint64>(block.size())) == static_cast<qint64>(block.size())
               && filler.flush()) {
        }
        filler.close();
        // Not one more byte fits.
        QFile probe("probe");
        ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
        EXPECT_FALSE(probe.write("x", 1) == 1 && probe.flush());
        probe.close();
        QFile::remove("probe");
    }

    QStringList Files() const { return QDir(WorkDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString ConfigPath() const { return QDir(WorkDir()).absoluteFilePath("config.ini"); }

    PrivateTmpfs m_tmpfs;
};

TEST_F(DiskTest, AFullDiskStopsTheSaveAndKeepsBothFilesWhole)
{
    dlg->AddLogEntry("first", "", "", 0);
    dlg->AddLogEntry("second", "", "", 0);
    const std::string logBefore = ReadWorkFile("log.inf");
    ASSERT_EQ(logBefore, dlg->LogText().bytes());
    FillDisk();

    FillForm();
    dlg->SaveConfig();
    EXPECT_EQ(ReadWorkFile("config.ini"), kOldFile);
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    // Which of the two the user sees depends on whether the write or the
    // close found the disk full; both name the file.
    const QString& text = MessageBox::Shown()[0].text;
    EXPECT_TRUE(text == "Disk full while accessing " + ConfigPath() + "."
                || text == "An unknown error occurred while accessing " + ConfigPath() + ".")
        << text.toStdString();
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Stop);
    EXPECT_FALSE(dlg->m_timer1.isActive()); // no read-back

    // The entry reaches the box; log.inf keeps its last whole text.
    dlg->AddLogEntry("third", "", "", 0);
    EXPECT_NE(dlg->LogText().bytes().find("third"), std::string::npos);
    EXPECT_EQ(ReadWorkFile("log.inf"), logBefore);
    EXPECT_EQ(Files(), (QStringList{"config.ini", "filler", "log.inf"}));

    // Room again: the next save and the next entry go through whole.
    ASSERT_TRUE(QFile::remove("filler"));
    MessageBox::ClearShown();
    dlg->SaveConfig();
    EXPECT_TRUE(MessageBox::Shown().empty());
    EXPECT_EQ(dlg->m_strUser, Text("carol"));
    EXPECT_EQ(dlg->m_nCheckMinutes, 9);
    EXPECT_EQ(UnprotectPassword(ParseConfigText(ConfigTextFromFile(ReadWorkFile("config.ini"))).password.bytes()),
              "n3w-pass");
    dlg->AddLogEntry("fourth", "", "", 0);
    EXPECT_EQ(ReadWorkFile("log.inf"), dlg->LogText().bytes());
}

TEST_F(DiskTest, AReadOnlyFolderKeepsTheOldFileAndReadsItBack)
{
    dlg->AddLogEntry("before", "", "", 0);
    const std::string logBefore = ReadWorkFile("log.inf");
    ASSERT_TRUE(m_tmpfs.SetReadOnly(true)) << std::strerror(errno);

    FillForm();
    dlg->SaveConfig();
    // Nothing could be written: no box, a log entry, and the read-back put
    // the old file's values over the form's.
    EXPECT_EQ(ReadWorkFile("config.ini"), kOldFile);
    EXPECT_TRUE(MessageBox::Shown().empty());
    EXPECT_NE(AnsiToUtf8(dlg->LogText()).find("Ошибка записи файла конфигураций config.ini  \r\n"), std::string::npos);
    EXPECT_EQ(dlg->m_strUser, Text("bob"));
    EXPECT_EQ(dlg->m_strPassword, Text("plain"));
    EXPECT_EQ(dlg->m_nCheckMinutes, 5);
    EXPECT_EQ(dlg->m_nZoneCount, 2);
    EXPECT_TRUE(dlg->m_timer1.isActive());

    dlg->AddLogEntry("while read-only", "", "", 0);
    EXPECT_NE(dlg->LogText().bytes().find("while read-only"), std::string::npos);
    EXPECT_EQ(ReadWorkFile("log.inf"), logBefore);

    ASSERT_TRUE(m_tmpfs.SetReadOnly(false));
    FillForm();
    dlg->SaveConfig();
    EXPECT_EQ(dlg->m_strUser, Text("carol"));
    dlg->AddLogEntry("after", "", "", 0);
    EXPECT_EQ(ReadWorkFile("log.inf"), dlg->LogText().bytes());
    EXPECT_EQ(Files(), (QStringList{"config.ini", "log.inf"}));
}

// --- folders where the files should be ---------------------------------------

class FolderInPlaceTest : public DialogTest {};

TEST_F(FolderInPlaceTest, AConfigFolderAtStartIsAReadError)
{
    ASSERT_TRUE(QDir(WorkDir()).mkdir("config.ini"));
    dlg->m_strUser = "before";
    EXPECT_FALSE(dlg->LoadConfig());
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_EQ(MessageBox::Shown()[0].text, "Ошибка чтения файла конфигураций");
    EXPECT_EQ(dlg->m_nZoneCount, 0);
    EXPECT_EQ(dlg->m_strUser, Text("before"));
    EXPECT_FALSE(dlg->m_timer1.isActive());
    EXPECT_TRUE(QFileInfo("config.ini").isDir());
}

TEST_F(FolderInPlaceTest, ALogFolderLeavesTheEntriesInTheBoxOnly)
{
    ASSERT_TRUE(QDir(WorkDir()).mkdir("log.inf"));
    dlg->m_nLogSizeKb = 64;
    dlg->AddLogEntry("one", "", "", 1);
    dlg->AddLogEntry("two", "", "", 2);
    EXPECT_EQ(AnsiToUtf8(dlg->LogText()), "03/15/12 09:05:07 - one   \r\n03/15/12 09:05:07 - two   \r\n");
    EXPECT_TRUE(QFileInfo("log.inf").isDir());
    EXPECT_TRUE(MessageBox::Shown().empty());
    EXPECT_EQ(QDir(WorkDir()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

} // namespace
