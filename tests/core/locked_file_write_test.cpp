// One writer of a folder's file at a time: the lock taken before the read and
// held until the new file is in place, the wait for another writer, and the
// busy answer when that writer does not finish.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/config_text.h"
#include "core/locked_file_write.h"

namespace {

using namespace std::chrono_literals;

class LockedFileWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ::testing::TempDir() + "locked_file_write_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        m_path = m_dir + "/config.ini";
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    std::string Read(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Another writer holding a folder's lock, as every writer takes it.
    static int HoldFolderLock(const std::string& folder)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    }
    static bool FolderLockFree(const std::string& folder)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    }

    std::string m_dir;
    std::string m_path;
};

TEST_F(LockedFileWriteTest, TheLockIsHeldFromTheStartUntilTheWriterGoes)
{
    std::ofstream(m_path) << "old";
    {
        const LockedFileWrite write(m_path);
        ASSERT_EQ(write.Start().status, AtomicWriteStatus::Ok);
        EXPECT_FALSE(FolderLockFree(m_dir));
        std::string bytes;
        ASSERT_EQ(ReadConfigFileIn(write.Folder(), write.Name(), bytes).status, ConfigReadStatus::Ok);
        EXPECT_EQ(bytes, "old");
        EXPECT_EQ(write.Replace("new", 0600), AtomicWriteStatus::Ok);
        // Still held once the new file is in place: nobody can have read the old one meanwhile.
        EXPECT_FALSE(FolderLockFree(m_dir));
    }
    EXPECT_TRUE(FolderLockFree(m_dir));
    EXPECT_EQ(Read(m_path), "new");

    // The single-copy lock of a running copy is another lock.
    const int copyLock = ::open((m_dir + "/.corvinet.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(copyLock, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(ReplaceFileLocked(m_path, "while a copy runs", 0600).status, AtomicWriteStatus::Ok);
    ::close(copyLock);

    // Through a link the lock is the folder's that holds the file.
    const std::string other = m_dir + "/other";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::symlink("other/target.ini", m_path.c_str()), 0);
    const LockedFileWrite linked(m_path);
    ASSERT_EQ(linked.Start().status, AtomicWriteStatus::Ok);
    EXPECT_FALSE(FolderLockFree(other));
    EXPECT_EQ(linked.Name(), "target.ini");
}

TEST_F(LockedFileWriteTest, AWriterWaitsForAnotherAndGivesUpWhenItStaysBusy)
{
    std::ofstream(m_path) << "old";
    const int held = HoldFolderLock(m_dir);

    // Let go within the wait: the write goes through once it is free.
    std::thread letGo([held] {
        std::this_thread::sleep_for(300ms);
        ::close(held);
    });
    const auto start = std::chrono::steady_clock::now();
    const AtomicWriteResult waited = ReplaceFileLocked(m_path, "after the wait", 0600);
    const auto took = std::chrono::steady_clock::now() - start;
    letGo.join();
    EXPECT_EQ(waited.status, AtomicWriteStatus::Ok);
    EXPECT_GE(took, 250ms);
    EXPECT_EQ(Read(m_path), "after the wait");

    // Kept the whole wait: busy, and the file as it was.
    const int kept = HoldFolderLock(m_dir);
    const auto busyStart = std::chrono::steady_clock::now();
    const LockedFileWrite busy(m_path, 400ms);
    EXPECT_GE(std::chrono::steady_clock::now() - busyStart, 400ms);
    EXPECT_EQ(busy.Start().status, AtomicWriteStatus::Busy);
    EXPECT_EQ(busy.Replace("never", 0600), AtomicWriteStatus::Busy);
    EXPECT_EQ(Read(m_path), "after the wait");
    ::close(kept);
    EXPECT_TRUE(FolderLockFree(m_dir));
}

// Writers that each read the file, add one and write it back: with the lock
// held from read to rename, no addition is lost.
TEST_F(LockedFileWriteTest, ConcurrentReadChangeWriteCyclesLoseNothing)
{
    std::ofstream(m_path) << "0";
    constexpr int kWriters = 4;
    constexpr int kRounds = 50;
    std::vector<std::thread> writers;
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([this, w, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                const LockedFileWrite write(m_path, 60s);
                std::string bytes;
                if (write.Start().status != AtomicWriteStatus::Ok
                    || ReadConfigFileIn(write.Folder(), write.Name(), bytes).status != ConfigReadStatus::Ok) {
                    ++failures[static_cast<std::size_t>(w)];
                    continue;
                }
                // Give another writer every chance to come in between.
                std::this_thread::yield();
                if (write.Replace(std::to_string(std::stoi(bytes) + 1), 0600) != AtomicWriteStatus::Ok)
                    ++failures[static_cast<std::size_t>(w)];
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    EXPECT_EQ(Read(m_path), std::to_string(kWriters * kRounds));
}

} // namespace
