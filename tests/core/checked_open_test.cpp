// Whatever another user can put at a name in a folder they may write: each
// thing is refused before it is read or changed, nothing holds the open up,
// and a new file is always new.

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/checked_open.h"
#include "tests/core/failing_file_ops.h"
#include "tests/remove_tree.h"

namespace {

// A user and group no test runs as.
constexpr uid_t kOwner = 61234;
constexpr uid_t kThird = 61235;

class CheckedOpenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = ::testing::TempDir() + "checked_open_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        m_folder = ::open(m_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_folder, 0);
    }
    void TearDown() override
    {
        ::close(m_folder);
        RemoveTree(m_dir);
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(m_dir + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_dir;
    int m_folder = -1;
};

TEST_F(CheckedOpenTest, OnlyARegularFileWithOneNameIsOpenedAndNothingHoldsTheOpenUp)
{
    std::ofstream(m_dir + "/file") << "kept";
    std::ofstream(m_dir + "/victim") << "kept";
    ASSERT_EQ(::link((m_dir + "/victim").c_str(), (m_dir + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink("file", (m_dir + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (m_dir + "/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo((m_dir + "/pipe").c_str(), 0666), 0);
    ASSERT_EQ(::mkdir((m_dir + "/folder").c_str(), 0700), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = m_dir + "/socket";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const struct {
        const char* name;
        CheckedOpenStatus status;
    } cases[] = {
        {"file", CheckedOpenStatus::Ok},         {"missing", CheckedOpenStatus::Missing},
        {"link", CheckedOpenStatus::Link},       {"dangling", CheckedOpenStatus::Link},
        {"pipe", CheckedOpenStatus::NotRegular}, {"socket", CheckedOpenStatus::NotRegular},
        {"folder", CheckedOpenStatus::Folder},   {"linked", CheckedOpenStatus::SeveralLinks},
    };
    // A pipe without a reader would hold an open for writing, and one
    // without a writer a read, for ever; O_TRUNC is not obeyed.
    for (const int access : {O_RDONLY, O_WRONLY | O_TRUNC, O_RDWR, O_WRONLY | O_APPEND}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", access " + std::to_string(access));
            const CheckedFile file = OpenChecked(m_folder, c.name, {.access = access});
            EXPECT_EQ(file.status, c.status);
            EXPECT_EQ(file.fd.Valid(), c.status == CheckedOpenStatus::Ok);
            EXPECT_EQ(CheckedOpenProblem(file.status, file.error).empty(), c.status == CheckedOpenStatus::Ok);
        }
    }
    EXPECT_EQ(Read("file"), "kept");
    EXPECT_EQ(Read("victim"), "kept");

    // A new file is new: every name in use is refused as taken, and left as it was.
    for (const auto& c : cases) {
        if (c.status == CheckedOpenStatus::Missing)
            continue;
        SCOPED_TRACE(std::string("made new at ") + c.name);
        const CheckedFile made = OpenChecked(m_folder, c.name, {.access = O_WRONLY, .create = true});
        EXPECT_EQ(made.status, CheckedOpenStatus::Taken);
        EXPECT_FALSE(made.fd.Valid());
    }
    EXPECT_EQ(Read("file"), "kept");
    EXPECT_EQ(Read("victim"), "kept");
    const CheckedFile made = OpenChecked(m_folder, "new", {.access = O_WRONLY, .create = true, .mode = 0640});
    ASSERT_EQ(made.status, CheckedOpenStatus::Ok);
    EXPECT_EQ(made.info.st_uid, ::geteuid());
    EXPECT_EQ(made.info.st_nlink, 1u);
    EXPECT_EQ(::write(made.fd.Get(), "new", 3), 3);
    EXPECT_EQ(Read("new"), "new");
    ::close(listening);

    // The open is the process's FileOps', so that tests can make it fail.
    const ScopedFailingFileOps failing(FileStep::Open, EACCES);
    const CheckedFile failed = OpenChecked(m_folder, "file", {.access = O_RDONLY});
    EXPECT_EQ(failed.status, CheckedOpenStatus::CannotOpen);
    EXPECT_EQ(failed.error, EACCES);
}

// Root working in a service's folder takes the service's files, and no one
// else's: a third user's file put there could be one that the folder's owner
// may not write, but root may.
TEST_F(CheckedOpenTest, AnotherUsersFileIsTakenOnlyInThatUsersFolderAndOnlyWhereTheOpenerSaysSo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to other users";
    const struct {
        const char* name;
        uid_t fileOwner;
        uid_t folderOwner;
        FileOwners owners;
        CheckedOpenStatus status;
    } cases[] = {
        {"the folder owner's file", kOwner, kOwner, FileOwners::WriterOrFolderOwner, CheckedOpenStatus::Ok},
        {"the opener's own file", 0, kOwner, FileOwners::Writer, CheckedOpenStatus::Ok},
        {"the folder owner's, the writer's own asked", kOwner, kOwner, FileOwners::Writer,
         CheckedOpenStatus::ForeignOwner},
        {"a third user's file", kThird, kOwner, FileOwners::WriterOrFolderOwner, CheckedOpenStatus::ForeignOwner},
        {"a user's file in root's folder", kOwner, 0, FileOwners::WriterOrFolderOwner, CheckedOpenStatus::ForeignOwner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir + "/file";
        std::ofstream(path, std::ios::trunc) << "kept";
        ASSERT_EQ(::chown(path.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(::chown(m_dir.c_str(), c.folderOwner, c.folderOwner), 0);
        const CheckedFile file = OpenChecked(m_folder, "file", {.access = O_RDWR, .owners = c.owners});
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.fd.Valid(), c.status == CheckedOpenStatus::Ok);
    }
    ASSERT_EQ(::chown(m_dir.c_str(), 0, 0), 0);
}

} // namespace
