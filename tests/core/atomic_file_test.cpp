/*
 * Runs the atomic, in-place and locked file writers, and the operation log, against real files in
 * a temporary folder made for each test. A test plants a starting state, such as an old file, a
 * leftover temporary file, a link or a pipe, then calls a writer and compares the returned status,
 * the bytes at the path and the folder's listing. The listing matters as much as the status, since
 * a forgotten temporary file shows up only there. Failures that a disk does not give on demand
 * come from scoped objects that live around the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/link_rule.h"
#include "core/locked_file_write.h"
#include "core/operation_log.h"
#include "tests/core/failing_file_ops.h"
#include "tests/core/file_size_limit.h"
#include "tests/remove_tree.h"

namespace {

// The names in folder, sorted.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    // readdir gives names in no fixed order, hence the sort, which lets callers compare with an
    // alphabetical list. A folder that cannot be opened gives an empty list, just like an empty
    // folder.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a folder of its own, so that a listing can be compared whole. The paths are
// valid only once SetUp has run.
class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, so m_dir holds the real name only after the
        // next line, and m_path has to be built after that.
        m_dir = ::testing::TempDir() + "atomic_file_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
        m_path = m_dir + "/config.ini";
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // The links and files a case made: every *.ini and all in real/.
    void RemoveCaseFiles() const
    {
        namespace fs = std::filesystem;
        // The paths are collected first and deleted afterwards, since it is unspecified whether a
        // directory_iterator sees changes made while it runs. The real folder must exist, or the
        // second iterator throws.
        std::vector<fs::path> made;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
            if (entry.path().extension() == ".ini")
                made.push_back(entry.path());
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(m_dir + "/real"))
            made.push_back(entry.path());
        // remove_all deletes a symbolic link itself and not what it points at, so links and
        // targets may come in either order.
        for (const fs::path& path : made)
            fs::remove_all(path);
    }

    std::vector<std::string> Entries() const { return EntriesOf(m_dir); }

    // Follows symbolic links. A missing file reads as an empty string, so a match with a text that
    // is not empty also proves that the file is there.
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
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before its mode is set and the writer runs.
    std::ofstream(m_path) << "old contents that are longer";
    ::chmod(m_path.c_str(), 0644);
    // The length 6 makes the trailing zero byte count: n, e, w, CR, LF, NUL. Without it the string
    // would end after five bytes, and a writer that stops at a zero byte would go unnoticed.
    ASSERT_EQ(WriteFileAtomically(m_path, std::string("new\r\n\0", 6), 0600).status, AtomicWriteStatus::Ok);
    EXPECT_EQ(Read(), std::string("new\r\n\0", 6));
    struct stat info {};
    ASSERT_EQ(::stat(m_path.c_str(), &info), 0);
    // The mask leaves out the file type bits. The old file had 0644, so 0600 shows that the mode
    // comes from the argument and is not carried over.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, FailuresLeaveTheFolderAsItWas)
{
    EXPECT_EQ(WriteFileAtomically(m_dir + "/missing/config.ini", "x", 0600).status, AtomicWriteStatus::CannotCreate);

    // A folder where the temporary file would go keeps the old file.
    std::ofstream(m_path) << "old\r\n";
    // unlink does not remove a folder, so the temporary name stays taken. The rmdir further down
    // succeeds only if the folder is still there and still empty.
    ASSERT_EQ(::mkdir((m_path + ".tmp").c_str(), 0700), 0);
    EXPECT_EQ(WriteFileAtomically(m_path, "new\r\n", 0600).status, AtomicWriteStatus::CannotCreate);
    EXPECT_EQ(Read(), "old\r\n");
    ASSERT_EQ(::rmdir((m_path + ".tmp").c_str()), 0);
    ASSERT_EQ(::unlink(m_path.c_str()), 0);

    // A folder in the file's place cannot be replaced.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0700), 0);
    std::ofstream(m_path + "/inside") << "kept";
    EXPECT_EQ(WriteFileAtomically(m_path, "x", 0600).status, AtomicWriteStatus::CannotReplace);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, AWriteThatFailsKeepsTheOldFile)
{
    const std::string old(100, 'o');
    std::ofstream(m_path) << old;

    // Declared outside the block so that it outlives the limit. The old file of 100 bytes is
    // written before the limit of 10 applies; the new text of 50 does not fit under it.
    AtomicWriteStatus status;
    {
        const FileSizeLimit limit(10);
        ASSERT_TRUE(limit.ok());
        status = WriteFileAtomically(m_path, std::string(50, 'n'), 0600).status;
    }

    EXPECT_EQ(status, AtomicWriteStatus::WriteFailed);
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});
}

TEST_F(AtomicFileTest, TakesOverWhatACrashedSaveLeftAndLeavesAnotherSaverAlone)
{
    // A save killed half-way left its temporary file, longer and more open.
    std::ofstream(m_path + ".tmp") << "a half-written file from a crash, longer than the new one";
    ::chmod((m_path + ".tmp").c_str(), 0644);
    // Nobody holds a lock on this leftover, which sets it apart from the file of the living saver
    // below. Reading exactly "fresh" shows that no tail of the longer leftover remains.
    ASSERT_EQ(WriteFileAtomically(m_path, "fresh", 0600).status, AtomicWriteStatus::Ok);
    EXPECT_EQ(Read(), "fresh");
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});

    // Another program is writing its temporary file right now.
    const int other = ::open((m_path + ".tmp").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file description and not to the process, so it also conflicts
    // with a second open made by this same process. That lets one test play both savers.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    ASSERT_EQ(::write(other, "theirs", 6), 6);
    EXPECT_EQ(WriteFileAtomically(m_path, "mine", 0600).status, AtomicWriteStatus::CannotCreate);
    ::close(other);
    std::ifstream theirs(m_path + ".tmp", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
    EXPECT_EQ(Read(), "fresh");
}

// Whatever sits at the temporary file's name, put there by the folder's
// owner or left by a crash, is removed: the new file is always made new, so
// no file behind that name is written, truncated or given away, and a pipe
// there holds nothing up.
TEST_F(AtomicFileTest, WhateverIsAtTheTemporaryNameIsRemovedNeverWrittenThrough)
{
    const std::string victim = m_dir + "/victim";
    const std::string temporary = m_path + ".tmp";
    // Each plant puts something else at the temporary name and returns 0 on success, as the system
    // calls do. The pipe has no reader, so a plain blocking open of it for writing would hang the
    // test.
    const struct {
        const char* name;
        std::function<int()> plant;
    } cases[] = {
        {"a hard link", [&] { return ::link(victim.c_str(), temporary.c_str()); }},
        {"a symbolic link", [&] { return ::symlink(victim.c_str(), temporary.c_str()); }},
        {"a dangling symbolic link", [&] { return ::symlink((m_dir + "/made").c_str(), temporary.c_str()); }},
        {"a pipe", [&] { return ::mkfifo(temporary.c_str(), 0666); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The victim has to exist before plant runs, since link needs an existing file to give a
        // second name to.
        std::ofstream(victim, std::ios::trunc) << "someone else's";
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        std::ofstream(m_path, std::ios::trunc) << "old";
        ASSERT_EQ(c.plant(), 0);

        EXPECT_EQ(WriteFileAtomically(m_path, "new", 0600).status, AtomicWriteStatus::Ok);
        EXPECT_EQ(Read(), "new");
        std::ifstream in(victim, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
        struct stat info {};
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        // A count of 2 would mean that the planted hard link was left in place or renamed to
        // config.ini, which would then share its bytes with the victim.
        EXPECT_EQ(info.st_nlink, 1u);
        // The exact list also rules out a file named made, which a write through the dangling link
        // would have created.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"config.ini", "victim"}));
    }

    // Written in place (a folder that takes no new file), a file with a
    // second name or a pipe is refused before it is truncated.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    // The victim now has two names, so an in-place write to config.ini would change it under both.
    // The atomic writer has no such problem, as it puts a new file at the name.
    ASSERT_EQ(::link(victim.c_str(), m_path.c_str()), 0);
    EXPECT_EQ(WriteFileInPlace(m_path, "new").status, AtomicWriteStatus::CannotCreate);
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    ASSERT_EQ(::mkfifo(m_path.c_str(), 0666), 0);
    EXPECT_EQ(WriteFileInPlace(m_path, "new").status, AtomicWriteStatus::CannotCreate);
}

TEST_F(AtomicFileTest, WritesThroughSymbolicLinksAndKeepsThem)
{
    ASSERT_EQ(::mkdir((m_dir + "/real").c_str(), 0700), 0);
    // In the last case the second link lies in real/ and says target.ini, which must be read from
    // the link's own folder as real/target.ini, and not as a target.ini beside config.ini.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // link, what it points at
        std::string target;
    } cases[] = {
        {"relative", {{"config.ini", "real/target.ini"}}, "real/target.ini"},
        {"absolute", {{"config.ini", m_dir + "/real/target.ini"}}, "real/target.ini"},
        {"a chain of two", {{"config.ini", "hop.ini"}, {"hop.ini", "real/target.ini"}}, "real/target.ini"},
        {"relative to the link's folder",
         {{"config.ini", "real/hop.ini"}, {"real/hop.ini", "target.ini"}},
         "real/target.ini"},
    };
    for (const auto& c : cases) {
        // With the target missing the links dangle, and the save has to create the file at their
        // end and not put a plain file in the link's place.
        for (const bool targetExists : {true, false}) {
            RemoveCaseFiles();
            for (const auto& [link, pointsAt] : c.links)
                ASSERT_EQ(::symlink(pointsAt.c_str(), (m_dir + "/" + link).c_str()), 0) << c.name;
            if (targetExists)
                std::ofstream(m_dir + "/" + c.target) << "old";

            ASSERT_EQ(WriteFileAtomically(m_path, "new", 0600).status, AtomicWriteStatus::Ok) << c.name;
            struct stat info {};
            // lstat looks at the link itself; stat would follow it and report a regular file even
            // where the link is intact.
            ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.name;
            std::ifstream in(m_dir + "/" + c.target, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new") << c.name;
            // The temporary file could be made beside the target or beside the link, so both
            // places are looked at.
            EXPECT_EQ(::access((m_dir + "/" + c.target + ".tmp").c_str(), F_OK), -1) << c.name;
            EXPECT_EQ(::access((m_path + ".tmp").c_str(), F_OK), -1) << c.name;
        }
    }

    // A loop of links has no file to write: nothing is made or replaced.
    RemoveCaseFiles();
    ASSERT_EQ(::symlink("loop.ini", m_path.c_str()), 0);
    ASSERT_EQ(::symlink("config.ini", (m_dir + "/loop.ini").c_str()), 0);
    EXPECT_EQ(WriteFileAtomically(m_path, "new", 0600).status, AtomicWriteStatus::CannotCreate);
    struct stat info {};
    ASSERT_EQ(::lstat(m_path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// Root writing in a folder another user owns: that user's links would have
// root overwrite any file. Root's own links, and a user's, keep working
// (WritesThroughSymbolicLinksAndKeepsThem).
TEST_F(AtomicFileTest, AnotherUsersLinkOnTheWayIsNotFollowedAndNothingIsWritten)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    constexpr uid_t kOther = 61234;
    const std::string work = m_dir + "/work";
    const std::string outside = m_dir + "/outside";
    const std::string victim = outside + "/victim";
    // lchown changes the owner of the link itself, where chown would follow it to the victim. A
    // failed ASSERT in here leaves only the lambda: the test is marked as failed, but the caller
    // goes on.
    const auto plant = [](const std::string& pointsAt, const std::string& link, bool foreign) {
        ASSERT_EQ(::symlink(pointsAt.c_str(), link.c_str()), 0) << link;
        if (foreign) {
            ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0) << link;
        }
    };
    struct Link {
        std::string path; // in the work folder
        std::string pointsAt;
        bool foreign;
    };
    // The refused link is the foreign one and not always the path the writer was given: in the
    // chain, config.ini is root's own and is followed, and hop.ini is where it stops. The last two
    // cases have the foreign link as a folder in the middle of a path, once given directly and
    // once met in a link's target.
    const struct {
        const char* name;
        std::vector<Link> links;
        std::string written; // the path a writer is given, in the work folder
        std::string refused; // the link named, in the work folder
    } cases[] = {
        {"the file itself", {{"config.ini", "../outside/victim", true}}, "config.ini", "config.ini"},
        {"an absolute target", {{"config.ini", victim, true}}, "config.ini", "config.ini"},
        {"the second link of a chain",
         {{"config.ini", "hop.ini", false}, {"hop.ini", "../outside/victim", true}},
         "config.ini",
         "hop.ini"},
        {"a folder on the way", {{"sub", "../outside", true}}, "sub/victim", "sub"},
        {"a folder in an own link's target",
         {{"config.ini", "sub/victim", false}, {"sub", "../outside", true}},
         "config.ini",
         "sub"},
    };
    // Brings three writers with different parameters to one signature, so that each case runs
    // through each of them, fifteen rounds in all.
    const std::vector<std::pair<const char*, std::function<AtomicWriteResult(const std::string&)>>> writers = {
        {"atomic", [](const std::string& path) { return WriteFileAtomically(path, "planted", 0600); }},
        {"in place", [](const std::string& path) { return WriteFileInPlace(path, "planted"); }},
        {"locked", [](const std::string& path) { return ReplaceFileLocked(path, "planted", 0600); }},
    };
    for (const auto& c : cases) {
        for (const auto& [writer, write] : writers) {
            const std::string label = std::string(c.name) + ", " + writer;
            // Both folders are rebuilt for each round, so that damage done by one writer is not
            // blamed on the next.
            RemoveTree(work);
            RemoveTree(outside);
            ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
            ASSERT_EQ(::chown(work.c_str(), kOther, kOther), 0);
            ASSERT_EQ(::mkdir(outside.c_str(), 0700), 0);
            std::ofstream(victim) << "root's own";
            ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
            for (const Link& link : c.links)
                plant(link.pointsAt, work + "/" + link.path, link.foreign);

            const AtomicWriteResult result = write(work + "/" + c.written);
            EXPECT_EQ(result.status, AtomicWriteStatus::ForeignLink) << label;
            EXPECT_EQ(result.refusedLink, work + "/" + c.refused) << label;
            std::ifstream in(victim, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's own") << label;
            struct stat info {};
            ASSERT_EQ(::stat(victim.c_str(), &info), 0) << label;
            EXPECT_EQ(info.st_mode & 07777, 0640u) << label;
            // A temporary file beside the victim would show here, and one beside the link in the
            // count below, which allows for the planted links alone: two for a chain, one for a
            // single link.
            EXPECT_EQ(EntriesOf(outside), std::vector<std::string>{"victim"}) << label;
            EXPECT_EQ(EntriesOf(work).size(), c.links.size()) << label;
        }
    }

    // The log: neither its rewrite nor its append goes through such a link,
    // and the failure is said.
    RemoveTree(work);
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
    OperationLog log(std::make_shared<SystemClock>(), work + "/log.inf");
    ASSERT_FALSE(log.Add("written", "", "", 0, 1)->fileFailed);
    log.ReleaseFile();
    ASSERT_EQ(::unlink((work + "/log.inf").c_str()), 0);
    plant(victim, work + "/log.inf", true);
    EXPECT_TRUE(log.Add("appended", "", "", 0, 1)->fileFailed);
    log.ReplaceText(log.GetText(), UINT64_MAX);
    // False does not mean that this entry reached the file: the append above already reported the
    // failure. That the rewrite did not go through the link is shown by the victim's bytes.
    EXPECT_FALSE(log.Add("rewritten", "", "", 0, 1)->fileFailed); // said once
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's own");
    EXPECT_EQ(EntriesOf(outside), std::vector<std::string>{"victim"});

    // Folders made on the way stop at such a link, and make nothing behind it.
    plant(outside, work + "/xdg", true);
    const PathLookup made = MakePrivateFolders(work + "/xdg/corvinet");
    EXPECT_FALSE(made.Reached());
    EXPECT_EQ(made.refusedLink, work + "/xdg");
    EXPECT_EQ(EntriesOf(outside), std::vector<std::string>{"victim"});
}

TEST_F(AtomicFileTest, AReadOnlyFileIsNotReplaced)
{
    // The mode rules, not the privileges: the tests may run as root, whose
    // writes a mode of 0444 does not stop.
    std::ofstream(m_path) << "kept";
    ASSERT_EQ(::chmod(m_path.c_str(), 0444), 0);
    // The mode has to be looked at on purpose here: a rename needs write permission on the folder
    // and not on the file it replaces, so it would get past a read-only file for an ordinary user
    // too.
    EXPECT_EQ(WriteFileAtomically(m_path, "new", 0600).status, AtomicWriteStatus::NotWritable);
    EXPECT_EQ(WriteFileInPlace(m_path, "new").status, AtomicWriteStatus::NotWritable);
    EXPECT_EQ(Read(), "kept");
    EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"});

    // Through a link, the file it ends at decides.
    const std::string link = m_dir + "/link.ini";
    ASSERT_EQ(::symlink("config.ini", link.c_str()), 0);
    // The mode of a symbolic link does not govern writing to its target, so the refusal comes from
    // the 0444 of the file behind it.
    EXPECT_EQ(WriteFileAtomically(link, "new", 0600).status, AtomicWriteStatus::NotWritable);
    EXPECT_EQ(Read(), "kept");
}

TEST_F(AtomicFileTest, EachFailingStepKeepsTheOldFileAndSaysWhichFailureItWas)
{
    // ENOSPC and EDQUOT, a full disk and a used-up quota, give DiskFull at each step where they
    // are tried. Other errors are named after their step, with fsync and close sharing
    // CloseFailed.
    const struct {
        FileStep step;
        int error;
        AtomicWriteStatus status;
    } cases[] = {
        {FileStep::Open, EACCES, AtomicWriteStatus::CannotCreate},
        {FileStep::Open, ENOSPC, AtomicWriteStatus::DiskFull},
        {FileStep::Write, EIO, AtomicWriteStatus::WriteFailed},
        {FileStep::Write, ENOSPC, AtomicWriteStatus::DiskFull},
        {FileStep::Write, EDQUOT, AtomicWriteStatus::DiskFull},
        {FileStep::Fsync, EIO, AtomicWriteStatus::CloseFailed},
        {FileStep::Fsync, ENOSPC, AtomicWriteStatus::DiskFull},
        {FileStep::Close, EIO, AtomicWriteStatus::CloseFailed},
        {FileStep::Close, EDQUOT, AtomicWriteStatus::DiskFull},
        {FileStep::Rename, EXDEV, AtomicWriteStatus::CannotReplace},
        {FileStep::Rename, ENOSPC, AtomicWriteStatus::DiskFull},
    };
    std::ofstream(m_path) << "old";
    for (const auto& c : cases) {
        const std::string label = std::string(StepName(c.step)) + " " + std::to_string(c.error);
        {
            const ScopedFailingFileOps failing(c.step, c.error);
            EXPECT_EQ(WriteFileAtomically(m_path, "new", 0600).status, c.status) << label;
            // A count of one means that the step was really reached and that the writer did not
            // run into the failure a second time.
            EXPECT_EQ(failing.ops.failures, 1) << label;
        }
        EXPECT_EQ(Read(), "old") << label;
        EXPECT_EQ(Entries(), std::vector<std::string>{"config.ini"}) << label;
    }
    // A write that takes no byte at all has run out of room too.
    {
        // Such a write reports no error but makes no progress either, so a writer that simply
        // repeated it would loop for ever.
        const ScopedFailingFileOps failing(FileStep::Write, 0);
        EXPECT_EQ(WriteFileAtomically(m_path, "new", 0600).status, AtomicWriteStatus::DiskFull);
    }
    EXPECT_EQ(Read(), "old");

    // The log's rewrite of log.inf takes the same steps, flush to disk
    // included: one that fails leaves the old file. Only a folder that takes
    // no new file has the old one written in place instead.
    const std::string logPath = m_dir + "/log.inf";
    for (const auto& c : cases) {
        const std::string label = "log.inf, " + std::string(StepName(c.step)) + " " + std::to_string(c.error);
        std::ofstream(logPath, std::ios::trunc) << "old";
        OperationLog log(std::make_shared<SystemClock>(), logPath);
        {
            const ScopedFailingFileOps failing(c.step, c.error);
            ASSERT_TRUE(log.Add("entry", "", "", 0, 1)) << label;
            EXPECT_EQ(failing.ops.failures, 1) << label;
        }
        std::ifstream in(logPath, std::ios::binary);
        const std::string kept(std::istreambuf_iterator<char>(in), {});
        // Only the row of Open with EACCES has the status CannotCreate, so there the file holds
        // the log's own text. Open with ENOSPC fails at the same step but counts as a full disk,
        // and the file stays "old".
        EXPECT_EQ(kept, c.status == AtomicWriteStatus::CannotCreate ? log.GetText().bytes() : "old") << label;
    }
}

TEST_F(AtomicFileTest, InPlaceOverwritesAnExistingFileOnly)
{
    EXPECT_EQ(WriteFileInPlace(m_path, "new").status, AtomicWriteStatus::CannotCreate);
    EXPECT_TRUE(Entries().empty());

    std::ofstream(m_path) << "an old text longer than the new";
    EXPECT_EQ(WriteFileInPlace(m_path, "new").status, AtomicWriteStatus::Ok);
    // Reading just these three bytes shows that the file was cut to the new length.
    EXPECT_EQ(Read(), "new");
    // Only the status is checked from here on: writing in place leaves no untouched old copy to
    // fall back on, so the contents after a failure are not tested.
    const ScopedFailingFileOps failing(FileStep::Write, ENOSPC);
    EXPECT_EQ(WriteFileInPlace(m_path, "newer").status, AtomicWriteStatus::DiskFull);
}

} // namespace
