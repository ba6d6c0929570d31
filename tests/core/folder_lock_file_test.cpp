// The lock file of a working folder that may be another user's: only a
// regular file with one name is held, written or read, and the copy's record
// never goes into anything else put at its name.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/folder_lock_file.h"
#include "core/running_copy.h"
#include "tests/remove_tree.h"

namespace {

// Each test gets a fresh temporary tree in which "work" becomes the current folder and "run"
// becomes XDG_RUNTIME_DIR. Both settings belong to the whole process, so TearDown puts them back
// before the tree is removed.
class FolderLockFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ::testing::TempDir() + "folder_lock_file_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        ASSERT_EQ(::mkdir((m_dir + "/work").c_str(), 0700), 0);
        ASSERT_EQ(::mkdir((m_dir + "/run").c_str(), 0700), 0);
        ASSERT_NE(::getcwd(m_before, sizeof m_before), nullptr);
        ASSERT_EQ(::chdir((m_dir + "/work").c_str()), 0);
        // The value is copied because setenv may invalidate the pointer from getenv. An empty
        // optional records that the variable was unset, so that TearDown removes it instead of
        // setting it to an empty string.
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
            m_runtime = runtime;
        ::setenv("XDG_RUNTIME_DIR", (m_dir + "/run").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_runtime)
            ::setenv("XDG_RUNTIME_DIR", m_runtime->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(::chdir(m_before), 0);
        RemoveTree(m_dir);
    }

    // A file that cannot be opened reads as an empty string, so a comparison with "" does not tell
    // a missing file from an empty one.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;

private:
    char m_before[4096] = {};
    std::optional<std::string> m_runtime;
};

TEST_F(FolderLockFileTest, OnlyARegularFileWithOneNameIsTakenAndTheRecordGoesNowhereElse)
{
    const std::string victim = m_dir + "/victim";
    const struct {
        const char* name;
        // Puts something at the lock file's name and returns 0 on success, like the system calls
        // it wraps.
        std::function<int()> plant;
        CheckedOpenStatus status;
    } cases[] = {
        {"nothing", [] { return 0; }, CheckedOpenStatus::Ok},
        {"a file of its own", [] { return ::close(::open(kFolderLockFile, O_CREAT | O_WRONLY, 0644)); },
         CheckedOpenStatus::Ok},
        {"a pipe", [] { return ::mkfifo(kFolderLockFile, 0644); }, CheckedOpenStatus::NotRegular},
        {"a hard link", [&] { return ::link(victim.c_str(), kFolderLockFile); }, CheckedOpenStatus::SeveralLinks},
        {"a symbolic link", [&] { return ::symlink(victim.c_str(), kFolderLockFile); }, CheckedOpenStatus::Link},
        {"a folder", [] { return ::mkdir(kFolderLockFile, 0700); }, CheckedOpenStatus::Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case. The hard link and the symbolic link both lead to this file,
        // so a record written through either would show up in it.
        std::ofstream(victim, std::ios::trunc) << "someone else's";
        ASSERT_EQ(c.plant(), 0);

        // Held first, as a start holds it; then written and read, as the copy and its callers do.
        for (const FolderLockFileUse use :
             {FolderLockFileUse::Hold, FolderLockFileUse::Write, FolderLockFileUse::Read}) {
            const CheckedFile file = OpenFolderLockFile(use);
            EXPECT_EQ(file.status, c.status);
            // A descriptor comes back exactly when the status is Ok; a refused file yields none.
            EXPECT_EQ(file.fd.Valid(), c.status == CheckedOpenStatus::Ok);
        }
        {
            // Listening has to succeed even where the lock file was refused; only the record is
            // then absent. The inner block ends the copy before the name is cleared for the next
            // case.
            const std::unique_ptr<WorkFolderListener> copy = WorkFolderListener::Listen();
            ASSERT_TRUE(copy);
            if (c.status == CheckedOpenStatus::Ok) {
                EXPECT_NE(Read(kFolderLockFile), "");
            }
        }
        EXPECT_EQ(Read(victim), "someone else's");
        std::error_code ignored;
        // This removes a symbolic link itself, not its target, and also an empty folder, so every
        // planted kind is gone before the next case.
        std::filesystem::remove(kFolderLockFile, ignored);
    }
}

} // namespace
