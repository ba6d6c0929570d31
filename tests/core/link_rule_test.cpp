// The walk every write takes to its file: which folder and name a path ends
// at through the writer's own links, where it stops, and whose links it
// follows. What the writers do with a refused link is in
// AtomicFileTest.AnotherUsersLinkOnTheWayIsNotFollowedAndNothingIsWritten.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/link_rule.h"
#include "tests/remove_tree.h"

namespace {

// Each test gets a fresh folder with one real file in real/ and a set of links that lead to it,
// past it or nowhere.
class LinkRuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes over the six X in place, so m_dir holds the final path afterwards.
        m_dir = ::testing::TempDir() + "link_rule_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        ASSERT_EQ(::mkdir((m_dir + "/real").c_str(), 0700), 0);
        std::ofstream(m_dir + "/real/file") << "x";
        const std::pair<const char*, const char*> links[] = {
            {"relative", "real/file"},  {"absolute", ""},       {"folder", "real"},   {"up", "real/../real/file"},
            {"dangling", "real/new"},   {"loop", "loop"},       {"dot", "."},         {"chain", "relative"},
            {"through", "folder/file"}, {"nowhere", "no/file"}, {"empty-hop", "dot"},
        };
        // symlink does not check its target, so links to missing names and a link to itself can be
        // made. A relative target counts from the folder that holds the link.
        for (const auto& [link, target] : links) {
            // An empty target stands for the full path of the real file, which is known only once
            // the folder has its name.
            const std::string pointsAt = *target ? std::string(target) : m_dir + "/real/file";
            ASSERT_EQ(::symlink(pointsAt.c_str(), (m_dir + "/" + link).c_str()), 0) << link;
        }
    }
    void TearDown() override { RemoveTree(m_dir); }

    // Device and inode together tell whether two ways lead to one folder, whatever the paths look
    // like. A descriptor that is not open makes fstat fail and gives false.
    static bool SameFolder(int fd, const std::string& path)
    {
        struct stat reached {};
        struct stat expected {};
        return ::fstat(fd, &reached) == 0 && ::stat(path.c_str(), &expected) == 0 && reached.st_dev == expected.st_dev
            && reached.st_ino == expected.st_ino;
    }

    std::string m_dir;
};

TEST_F(LinkRuleTest, AWritesPathEndsAtTheFolderAndNameItsOwnLinksLeadTo)
{
    // Only the last name may be missing, since a write can create it; a missing folder before it
    // is ENOENT. "through" leads to folder/file, "folder" leads to real, so it ends at "file" in
    // real. A path that ends at a folder gives EISDIR.
    const struct {
        std::string path; // in the test's folder
        std::string folder;
        std::string name;
        int error; // when nothing is reached
    } cases[] = {
        {"real/file", "real", "file", 0},
        {"real/missing", "real", "missing", 0},
        {"real//./file", "real", "file", 0},
        {"relative", "real", "file", 0},
        {"absolute", "real", "file", 0},
        {"chain", "real", "file", 0},
        {"up", "real", "file", 0},
        {"folder/file", "real", "file", 0},
        {"through", "real", "file", 0},
        {"dangling", "real", "new", 0},
        {"real/file/more", "", "", ENOTDIR},
        {"missing/file", "", "", ENOENT},
        {"nowhere", "", "", ENOENT},
        {"loop", "", "", ELOOP},
        {"dot", "", "", EISDIR},
        {"empty-hop", "", "", EISDIR},
        {"real/..", "", "", EISDIR},
    };
    for (const auto& c : cases) {
        const PathLookup place = FindWritePlace(m_dir + "/" + c.path);
        if (c.error != 0) {
            EXPECT_FALSE(place.Reached()) << c.path;
            EXPECT_EQ(place.error, c.error) << c.path;
            // A loop or a missing folder is an error of the path, not a link refused for its
            // owner.
            EXPECT_EQ(place.refusedLink, "") << c.path;
            continue;
        }
        ASSERT_TRUE(place.Reached()) << c.path << ": " << place.error;
        EXPECT_TRUE(SameFolder(place.folder.Get(), m_dir + "/" + c.folder)) << c.path;
        EXPECT_EQ(place.name, c.name) << c.path;
    }

    // A relative path starts from the current folder.
    const std::filesystem::path old = std::filesystem::current_path();
    // The current folder belongs to the whole process. The checks up to its return are EXPECTs, so
    // a failure cannot skip the way back before TearDown removes the folder.
    std::filesystem::current_path(m_dir);
    const PathLookup relative = FindWritePlace("relative");
    EXPECT_TRUE(relative.Reached() && SameFolder(relative.folder.Get(), m_dir + "/real"));
    EXPECT_EQ(FindWritePlace("").error, ENOENT);
    std::filesystem::current_path(old);
}

TEST_F(LinkRuleTest, FoldersAreOpenedThroughOwnLinksAndMadeWhenMissing)
{
    // A slash at the end does not keep the link from being followed.
    const PathLookup opened = OpenFolder(m_dir + "/folder/");
    ASSERT_TRUE(opened.Reached());
    EXPECT_TRUE(SameFolder(opened.folder.Get(), m_dir + "/real"));
    EXPECT_EQ(OpenFolder(m_dir + "/real/file").error, ENOTDIR);
    EXPECT_EQ(OpenFolder(m_dir + "/missing").error, ENOENT);

    // Made through a link, each new folder for its owner alone.
    const PathLookup made = MakePrivateFolders(m_dir + "/folder/a/b");
    ASSERT_TRUE(made.Reached());
    EXPECT_TRUE(SameFolder(made.folder.Get(), m_dir + "/real/a/b"));
    for (const char* folder : {"/real/a", "/real/a/b"}) {
        struct stat info {};
        ASSERT_EQ(::stat((m_dir + folder).c_str(), &info), 0);
        // The mask takes in the setuid, setgid and sticky bits too, so none of them may be set
        // either.
        EXPECT_EQ(info.st_mode & 07777, 0700u) << folder;
    }
    // One that is there already is taken as it is.
    ASSERT_EQ(::chmod((m_dir + "/real/a").c_str(), 0755), 0);
    EXPECT_TRUE(MakePrivateFolders(m_dir + "/real/a/b").Reached());
    struct stat info {};
    ASSERT_EQ(::stat((m_dir + "/real/a").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(MakePrivateFolders(m_dir + "/real/file/x").error, ENOTDIR);
}

// Whose link is followed: the writer's own anywhere, root's only in a folder
// of root's. A folder's owner is the user a root writing there must not be
// led by; a link of root's in that user's folder is for that user's use.
TEST_F(LinkRuleTest, ALinkIsFollowedWhenItIsTheWritersOwnOrRootsInAFolderOfRoots)
{
    // Changing the owner of files and taking on another user's id both need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give links and folders to other users and walk as one";
    // The numbers need no account behind them. They only have to differ from each other and from
    // root's 0.
    constexpr uid_t kStranger = 65534;
    constexpr uid_t kOwner = 61234;
    // Both folders were made with 0700, which would stop another user from walking through them
    // before any link is reached.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((m_dir + "/real").c_str(), 0755), 0);
    const struct {
        const char* name;
        uid_t writer;
        uid_t linkOwner;
        uid_t folderOwner;
        bool followed;
    } cases[] = {
        {"the writer's own link in another user's folder", kStranger, kStranger, kOwner, true},
        {"root's link in root's folder", kStranger, 0, 0, true},
        {"root's link in another user's folder", kStranger, 0, kOwner, false},
        {"a user's link in root's folder", kStranger, kOwner, 0, false},
        {"the folder owner's link, root writing", 0, kOwner, kOwner, false},
        {"the folder owner's link, another user writing", kStranger, kOwner, kOwner, false},
        {"root's own link in another user's folder, root writing", 0, 0, kOwner, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew each round, because the owners change. The link's target is outside it, so
        // the link under test is the only one on the way.
        const std::string folder = m_dir + "/case";
        RemoveTree(folder);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        const std::string link = folder + "/link";
        ASSERT_EQ(::symlink((m_dir + "/real/file").c_str(), link.c_str()), 0);
        // lchown changes the link itself, where chown would follow it and change the real file.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        // 0 reached through the link, 1 refused at it, 2 anything else.
        const auto walk = [&link, this] {
            const PathLookup place = FindWritePlace(link);
            if (place.Reached())
                return SameFolder(place.folder.Get(), m_dir + "/real") && place.name == "file" ? 0 : 2;
            // The refused link must be reported by its full path; any other failure counts as 2
            // and fits neither expectation.
            return place.refusedLink == link ? 1 : 2;
        };
        int result = 2;
        if (c.writer == 0) {
            result = walk();
        } else {
            // A process that sets all three of its user ids cannot become root again, so a child
            // does the walk and hands the result back as its exit status. _exit keeps it from
            // running the test program's own cleanup.
            const pid_t child = ::fork();
            if (child == 0) {
                // The group goes first, because without root's user id the process may no longer
                // change it. Exit status 3 matches no expected result, so a failed switch fails
                // the round.
                if (::setresgid(c.writer, c.writer, c.writer) != 0 || ::setresuid(c.writer, c.writer, c.writer) != 0)
                    ::_exit(3);
                ::_exit(walk());
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // A child ended by a signal has no exit status to read.
            ASSERT_TRUE(WIFEXITED(status));
            result = WEXITSTATUS(status);
        }
        EXPECT_EQ(result, c.followed ? 0 : 1);
    }
}

} // namespace
