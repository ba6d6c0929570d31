#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.h"

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ::testing::TempDir() + "atomic_file_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        m_path = m_dir + "/config.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_dir.c_str())) {
            while (const dirent* entry = ::readdir(dir))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    names.push_back(entry->d_name);
            ::closedir(dir);
        }
        return names;
    }

    std::string Read() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeWithTheGivenMode)
{
    std::ofstream(m_path) << "old contents that are longer";
    ::chmod(m_path.c_str(), 0644);
    ASSERT_EQ(WriteFileAtomically(m_path, std::string("new\r\n\0", 6), 0600), AtomicWriteStatus::Ok);
    EXPECT_EQ(Read(), std::string("new\r\n\0", 6));
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, FailuresLeaveTheFolderAsItWas)
{
    EXPECT_EQ(WriteFileAtomically(m_dir + "/missing/config.ini", "x", 0600), AtomicWriteStatus::CannotCreate);

    // A folder where the temporary file would go keeps the old file.
    std::ofstream(m_path) << "old\r\n";
    ASSERT_EQ(::mkdir((m_path + ".tmp").c_str(), 0700), 0);
    EXPECT_EQ(WriteFileAtomically(m_path, "new\r\n", 0600), AtomicWriteStatus::CannotCreate);
    EXPECT_EQ(Read(), "old\r\n");
    ASSERT_EQ(::rmdir((m_path + ".tmp").c_str()), 0);
    ASSERT_EQ(::unlink(m_path.c_str()), 0);

    // A folder in the file's place cannot be replaced.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
    std::ofstream(m_path + "/inside") << "kept";
    EXPECT_EQ(WriteFileAtomically(m_path, "x", 0600), AtomicWriteStatus::CannotReplace);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, AWriteThatFailsKeepsTheOldFile)
{
    const std::string old(100, 'o');
    std::ofstream(m_path) << old;

    // A file size limit fails the write the way a full disk does, also for
    // root and without mounting anything.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const AtomicWriteStatus status = WriteFileAtomically(m_path, std::string(50, 'n'), 0600);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, AtomicWriteStatus::WriteFailed);
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, TakesOverWhatACrashedSaveLeftAndLeavesAnotherSaverAlone)
{
    // A save killed half-way left its temporary file, longer and more open.
    std::ofstream(m_path + ".tmp") << "a half-written file from a crash, longer than the new one";
    ::chmod((m_path + ".tmp").c_str(), 0644);
    ASSERT_EQ(WriteFileAtomically(m_path, "fresh", 0600), AtomicWriteStatus::Ok);
    EXPECT_EQ(Read(), "fresh");
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});

    // Another program is writing its temporary file right now.
    const int other = ::open((m_path + ".tmp").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    ASSERT_EQ(::write(other, "theirs", 6), 6);
    EXPECT_EQ(WriteFileAtomically(m_path, "mine", 0600), AtomicWriteStatus::CannotCreate);
    ::close(other);
    std::ifstream theirs(m_path + ".tmp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
    EXPECT_EQ(Read(), "fresh");
}

} // namespace
