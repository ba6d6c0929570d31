// What root makes in another user's folder is that user's: config.ini, the
// log, the password key and the folders made on the way, so that the
// program there, run as that user, can read and write them all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.h"
#include "core/link_rule.h"
#include "core/password_store.h"

namespace {

// A user and group no test runs as.
constexpr uid_t kOwner = 61234;
// Differs from kOwner, so a user and group passed in the wrong order would show.
constexpr gid_t kGroup = 61235;

struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const Owner&) const = default;
};

// Uses lstat, so a symbolic link would report its own owner. When the call fails, the zeroed
// struct yields 0:0, which looks like root, but the failed expectation has already been recorded.
Owner OwnerOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid};
}

TEST(FolderOwnerTest, WhatRootMakesInAnotherUsersFolderIsThatUsersWhatIsThereKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root makes files for another user";
    std::string dir = ::testing::TempDir() + "folder_owner_XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    const std::string theirs = dir + "/theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOwner, kGroup), 0);
    // A file made here would belong to the folder's owner, so it is handed back to root
    // explicitly. The second case then rewrites it and expects 0:0 to survive, although the folder
    // is another user's.
    const std::string rootsOwn = theirs + "/roots-own";
    ASSERT_EQ(WriteFileAtomically(rootsOwn, "root's\n", 0600).status, AtomicWriteStatus::Ok);
    ASSERT_EQ(::chown(rootsOwn.c_str(), 0, 0), 0);

    const Owner them{kOwner, kGroup};
    const Owner root{0, 0};
    const struct {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> made; // in the order they were made
        Owner owner;
    } cases[] = {
        {"a new file", [&] { WriteFileAtomically(theirs + "/config.ini", "x", 0600); }, {theirs + "/config.ini"}, them},
        {"a file there before, root's", [&] { WriteFileAtomically(rootsOwn, "y", 0600); }, {rootsOwn}, root},
        {"folders on the way", [&] { MakePrivateFolders(theirs + "/a/b"); }, {theirs + "/a", theirs + "/a/b"}, them},
        {"the password key and its folder",
         [&] {
             ::setenv("XDG_CONFIG_HOME", (theirs + "/xdg").c_str(), 1);
             // The "xdg" folder does not exist yet, so sealing has to make two folders and the
             // key, and all three are checked.
             SealPassword("secret");
         },
         {theirs + "/xdg", theirs + "/xdg/corvinet", theirs + "/xdg/corvinet/password.key"},
         them},
        {"in root's own folder", [&] { WriteFileAtomically(dir + "/mine", "z", 0600); }, {dir + "/mine"}, root},
    };
    // Taken before the loop, since one case replaces the variable. The text is copied because
    // setenv may invalidate the pointer, which afterwards only tells whether the variable was set
    // at all.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfigHome = configHome ? configHome : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Results of the calls are not looked at here; something that was not made shows up as a
        // failed lstat in OwnerOf.
        c.make();
        for (const std::string& path : c.made)
            EXPECT_EQ(OwnerOf(path), c.owner) << path;
    }
    if (configHome)
        ::setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
