// The operation log: its text, its copy in log.inf, the batch drop of old
// lines at the limit, a view's edits put back, and the balloons it asks for.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/codepage.h"
#include "core/notifier.h"
#include "core/operation_log.h"
#include "tests/core/updater_fixture.h"
#include "tests/open_files.h"

namespace {

// The inode log.inf has now: an append keeps it, an atomic rewrite changes it.
ino_t InodeOf(const char* path)
{
    struct stat info {};
    return ::stat(path, &info) == 0 ? info.st_ino : 0;
}

class OperationLogTest : public WorkFolderTest {
protected:
    std::optional<LogAppend> Add(const Text& first, int logSizeKb, int level = 0)
    {
        return log.Add(first, "", "", level, logSizeKb);
    }
    std::string File() const { return ReadWorkFile("log.inf"); }
    // An editor saving over log.inf: a new file of the very same size
    // renamed into its place.
    void SaveOverWithTheSameSize() const
    {
        WriteWorkFile("log.inf.new", std::string(File().size(), 'x'));
        std::filesystem::rename("log.inf.new", "log.inf");
    }

    std::shared_ptr<FixedClock> clock = TestClock();
    OperationLog log{clock};
};

TEST_F(OperationLogTest, EntriesAccumulateWithTheirBlanksAndStamps)
{
    log.Add(Ansi("Ваш IP:"), "10.0.0.1", "", 0, 64);
    const std::optional<LogAppend> second = log.Add("first", "", "", 2, 64);
    std::tm later{};
    later.tm_year = 126;
    later.tm_mon = 11;
    later.tm_mday = 1;
    later.tm_hour = 23;
    later.tm_sec = 9;
    clock->Set(later);
    const std::optional<LogAppend> third = log.Add("a", "b", "c", 1, 64);

    const Text expected = Ansi("03/15/12 09:05:07 - Ваш IP: 10.0.0.1  \r\n") + "03/15/12 09:05:07 - first   \r\n"
        + "12/01/26 23:00:09 - a b c \r\n";
    EXPECT_EQ(log.GetText(), expected);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->entry.seq, 2u);
    EXPECT_EQ(second->entry.level, 2);
    EXPECT_EQ(second->entry.line, Text("03/15/12 09:05:07 - first   \r\n"));
    EXPECT_EQ(third->entry.seq, 3u);
    EXPECT_EQ(third->entry.stamp, Text("12/01/26 23:00:09"));
    EXPECT_EQ(third->entry.second, Text("b"));
    EXPECT_FALSE(third->wholeText);
}

TEST_F(OperationLogTest, TheFileFollowsTheTextOnlyWhileTheLogSizeIsSet)
{
    Add("quiet", 0);
    EXPECT_FALSE(std::filesystem::exists("log.inf"));

    log.Add(Ansi("Получен IP"), "a.ru", "1.2.3.4", 0, 5);
    // Binary, Windows-1251, exactly the text.
    EXPECT_EQ(File(), log.GetText().bytes());
    EXPECT_EQ(File(), Ansi("03/15/12 09:05:07 - quiet   \r\n03/15/12 09:05:07 - Получен IP a.ru 1.2.3.4 \r\n").bytes());

    // Switching the file off leaves the last version as it was.
    const std::string before = File();
    Add("later", 0);
    EXPECT_EQ(File(), before);
    // And on again, the file catches up whole.
    Add("again", 5);
    EXPECT_EQ(File(), log.GetText().bytes());
}

TEST_F(OperationLogTest, AppendsKeepTheFileEqualToTheTextAndRewriteOnlyAtABatchDrop)
{
    // 1 KB, 33-byte lines: a drop down to 921 bytes every few entries.
    int drops = 0;
    int appends = 0;
    for (int i = 0; i < 300; ++i) {
        const ino_t before = InodeOf("log.inf");
        const std::optional<LogAppend> added = log.Add("entry", Text::format("%03d", i), "", 0, 1);
        ASSERT_TRUE(added);
        ASSERT_EQ(File(), log.GetText().bytes()) << "after entry " << i;
        ASSERT_LE(log.GetText().length(), 1024);
        if (added->wholeText) {
            ++drops;
            EXPECT_EQ(*added->wholeText, log.GetText());
            EXPECT_LE(log.GetText().length(), 1024 * 90 / 100);
            EXPECT_GT(log.GetText().length(), 1024 * 90 / 100 - 33);
            if (before != 0) {
                EXPECT_NE(InodeOf("log.inf"), before) << "a drop rewrites the file atomically, entry " << i;
            }
        } else if (before != 0) {
            ++appends;
            EXPECT_EQ(InodeOf("log.inf"), before) << "an entry under the limit is appended, entry " << i;
        }
    }
    // 300 entries of 33 bytes over a 1 KB log: each drop makes room for
    // three entries (103 bytes) or more.
    EXPECT_GE(drops, 1);
    EXPECT_LE(drops, 300 * 33 / 100);
    EXPECT_GE(appends, 300 - drops - 1);
    // The newest entries are the ones kept, in order.
    EXPECT_EQ(log.GetText().mid(log.GetText().length() - 33, 33), Text("03/15/12 09:05:07 - entry 299  \r\n"));
}

TEST_F(OperationLogTest, OverTheLimitOldLinesGoInOneBatchDownToNinetyPercent)
{
    // 2,100 bytes in 21 lines of 100 against a 2 KB log (2,048 bytes).
    Text text;
    for (int i = 0; i < 21; ++i)
        text += Text::format("%02d", i) + Text(std::string(96, 'x')) + "\r\n";
    ASSERT_EQ(text.length(), 2100);
    log.ReplaceText(text, 0);

    const Text entry("03/15/12 09:05:07 - new   \r\n");
    std::optional<LogAppend> added = Add("new", 2);
    Text after = log.GetText();
    // 2,128 bytes down to at most 1,843 (90 % of 2,048): three lines go.
    EXPECT_EQ(after.mid(0, 2), Text("03"));
    EXPECT_EQ(after.length(), 2100 - 300 + entry.length());
    EXPECT_EQ(after.mid(after.length() - entry.length(), entry.length()), entry);
    ASSERT_TRUE(added && added->wholeText);
    EXPECT_EQ(*added->wholeText, after);
    EXPECT_EQ(File(), after.bytes());

    // Back under the limit, the next entry is only appended.
    added = Add("next", 2);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->wholeText);
    EXPECT_EQ(log.GetText().mid(0, 2), Text("03"));
    EXPECT_EQ(File(), log.GetText().bytes());

    // Far over the limit (the size was lowered): down to 90 % of 1 KB at once.
    added = Add("last", 1);
    after = log.GetText();
    EXPECT_EQ(after.mid(0, 2), Text("13"));
    EXPECT_LE(after.length(), 1024 * 90 / 100);
    ASSERT_TRUE(added && added->wholeText);
    EXPECT_EQ(File(), after.bytes());
}

TEST_F(OperationLogTest, AnEntryLongerThanTheLimitIsKeptWhole)
{
    Add("older", 1);
    const Text huge(std::string(3000, 'h'));
    const std::optional<LogAppend> added = log.Add(huge, "", "", 0, 1);
    ASSERT_TRUE(added && added->wholeText);
    EXPECT_EQ(log.GetText(), Text("03/15/12 09:05:07 - ") + huge + "   \r\n");
    EXPECT_EQ(File(), log.GetText().bytes());
    // The next entry pushes it out in turn.
    Add("small", 1);
    EXPECT_EQ(log.GetText(), Text("03/15/12 09:05:07 - small   \r\n"));
    EXPECT_EQ(File(), log.GetText().bytes());
}

TEST_F(OperationLogTest, WithLogSizeZeroTheTextKeepsAboutOneKilobyteAndNoFile)
{
    for (int i = 0; i < 200; ++i) {
        log.Add("entry", Text::format("%03d", i), "", 0, 0);
        const std::int64_t length = log.GetText().length();
        ASSERT_LE(length, 1024) << "after entry " << i;
        if (i >= 40) {
            ASSERT_GT(length, 1024 * 90 / 100 - 33) << "after entry " << i;
        }
    }
    EXPECT_FALSE(std::filesystem::exists("log.inf"));
    EXPECT_FALSE(std::filesystem::exists("log.inf.tmp"));
}

TEST_F(OperationLogTest, AFileChangedOrRemovedBehindTheLogsBackIsRewrittenWhole)
{
    Add("one", 64);
    Add("two", 64);
    ASSERT_EQ(File(), log.GetText().bytes());

    // Something appended to it.
    WriteWorkFile("log.inf", File() + "a stranger's line\r\n");
    Add("three", 64);
    EXPECT_EQ(File(), log.GetText().bytes());

    // Cut short.
    WriteWorkFile("log.inf", "03/15/12");
    Add("four", 64);
    EXPECT_EQ(File(), log.GetText().bytes());

    // Removed.
    std::filesystem::remove("log.inf");
    Add("five", 64);
    EXPECT_EQ(File(), log.GetText().bytes());
    EXPECT_EQ(log.GetText().find("stranger"), -1);

    // Saved over by an editor while the log still holds the old one open.
    SaveOverWithTheSameSize();
    Add("six", 64);
    EXPECT_EQ(File(), log.GetText().bytes());
}

TEST_F(OperationLogTest, ANewFileTakesTheUmaskAndAFileThatCannotBeWrittenIsSaidOnce)
{
    // A service unit's UMask 0077 keeps log.inf to its owner; 0022 lets others read it.
    for (const mode_t mask : {mode_t{077}, mode_t{022}}) {
        std::filesystem::remove("log.inf");
        const mode_t before = ::umask(mask);
        OperationLog fresh(clock);
        const std::optional<LogAppend> added = fresh.Add("entry", "", "", 0, 64);
        ::umask(before);
        ASSERT_TRUE(added);
        EXPECT_FALSE(added->fileFailed);
        struct stat info {};
        ASSERT_EQ(::stat("log.inf", &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << std::oct << mask;
    }

    // No folder to write into: the first entry says so, the next ones do not,
    // until a write went through again.
    OperationLog homeless(clock, "no-such-folder/log.inf");
    EXPECT_TRUE(homeless.Add("first", "", "", 0, 64)->fileFailed);
    EXPECT_FALSE(homeless.Add("second", "", "", 0, 64)->fileFailed);
    std::filesystem::create_directory("no-such-folder");
    EXPECT_FALSE(homeless.Add("third", "", "", 0, 64)->fileFailed);
    std::filesystem::remove_all("no-such-folder");
    EXPECT_TRUE(homeless.Add("fourth", "", "", 0, 64)->fileFailed);
}

TEST_F(OperationLogTest, ReleasedBetweenOperationsAndStillFollowingTheText)
{
    Add("one", 64);
    Add("two", 64);
    log.ReleaseFile();
    EXPECT_FALSE(HoldsFileOpen("self", "log.inf"));

    // The next entry opens the file again and appends to it.
    Add("three", 64);
    EXPECT_EQ(File(), log.GetText().bytes());
    log.ReleaseFile();

    // Saved over while released: rewritten whole, not appended to.
    SaveOverWithTheSameSize();
    Add("four", 64);
    EXPECT_EQ(File(), log.GetText().bytes());
}

TEST_F(OperationLogTest, AViewsEditKeepsTheEntriesItHadNotShownAndTheFileFollows)
{
    Add("one", 64);
    Add("two", 64);
    Add("three", 64);
    const std::string fileBefore = File();

    // The view showed "one" only when the user typed over it.
    log.ReplaceText(Text("note\r\n03/15/12 09:05:07 - one   \r\n"), 1);
    const Text expected("note\r\n03/15/12 09:05:07 - one   \r\n03/15/12 09:05:07 - two   \r\n"
                        "03/15/12 09:05:07 - three   \r\n");
    EXPECT_EQ(log.GetText(), expected);
    // The file follows with the next entry, as it always has.
    EXPECT_EQ(File(), fileBefore);
    const std::optional<LogAppend> next = Add("four", 64);
    EXPECT_EQ(log.GetText(), expected + "03/15/12 09:05:07 - four   \r\n");
    EXPECT_EQ(File(), log.GetText().bytes());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->entry.seq, 4u);

    // A view that had shown everything: its text is the whole log.
    log.ReplaceText(Text("cleared by hand\r\n"), 4);
    EXPECT_EQ(log.GetText(), Text("cleared by hand\r\n"));
    // Typed without a line end, the text runs into the next entry.
    log.ReplaceText(Text("typed"), 4);
    Add("five", 64);
    EXPECT_EQ(log.GetText(), Text("typed03/15/12 09:05:07 - five   \r\n"));
    EXPECT_EQ(File(), log.GetText().bytes());
}

TEST_F(OperationLogTest, AfterCloseNothingIsAdded)
{
    Add("before", 64);
    const Text text = log.GetText();
    const std::string file = File();
    log.Close();
    EXPECT_FALSE(Add("after", 64));
    EXPECT_FALSE(Add("after", 64, 2));
    EXPECT_EQ(log.GetText(), text);
    EXPECT_EQ(File(), file);
}

TEST(Notifier, BalloonsForProgressAndFailuresWhileTheyAreOn)
{
    LogEntry entry;
    entry.stamp = "03/15/12 09:05:07";
    entry.first = Ansi("Обновление");
    entry.second = "a.ru";
    entry.third = Ansi("запущено...");
    const struct {
        int level;
        int seconds;
        bool balloon;
        int timeoutMs;
    } cases[] = {
        {0, 5, false, 0}, {1, 5, true, 5000}, {2, 5, true, 5000}, {1, 0, false, 0},
        {2, 0, false, 0}, {2, -1, false, 0},  {1, 1, true, 1000}, {2, INT_MAX, true, INT_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "level " << c.level << ", " << c.seconds << " s");
        entry.level = c.level;
        const std::optional<Balloon> balloon = BalloonFor(entry, c.seconds);
        ASSERT_EQ(balloon.has_value(), c.balloon);
        if (balloon) {
            EXPECT_EQ(balloon->title, Text("Dynamic Corvinet"));
            // The third part stays out.
            EXPECT_EQ(balloon->text, Ansi("03/15/12 09:05:07 - Обновление a.ru"));
            EXPECT_EQ(balloon->timeoutMs, c.timeoutMs);
        }
    }

    // Cut at 255 characters; the log keeps the whole entry.
    entry.level = 1;
    entry.first = Text(std::string(400, 'z'));
    entry.second = "tail";
    const std::optional<Balloon> cut = BalloonFor(entry, 3);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->text.length(), 255);
    EXPECT_EQ(cut->text.mid(0, 20), Text("03/15/12 09:05:07 - "));
}

// The updater's own entries: the settings in force decide the limit and the
// balloons, and each entry reaches the front-end once, in order.
using UpdaterLogTest = OfflineUpdaterTest;

TEST_F(UpdaterLogTest, EveryEntryReachesTheFrontEndOnceWithItsBalloon)
{
    ChangeSettings([](Settings& s) {
        s.logSizeKb = 1;
        s.notifySeconds = 4;
    });
    for (int i = 0; i < 60; ++i)
        updater->AddLogEntry("entry", Text::format("%02d", i), "", i % 3);

    ASSERT_EQ(events.appends.size(), 60u);
    ASSERT_EQ(events.balloons.size(), 60u);
    // What the front-end rebuilds from the events is the log text.
    Text shown;
    for (std::size_t i = 0; i < events.appends.size(); ++i) {
        const LogAppend& append = events.appends[i];
        EXPECT_EQ(append.entry.seq, i + 1);
        EXPECT_EQ(append.entry.level, static_cast<int>(i % 3));
        EXPECT_EQ(events.balloons[i].has_value(), i % 3 != 0) << i;
        if (events.balloons[i]) {
            EXPECT_EQ(events.balloons[i]->timeoutMs, 4000);
        }
        shown = append.wholeText ? *append.wholeText : shown + append.entry.line;
    }
    EXPECT_EQ(shown, updater->Log().GetText());
    EXPECT_EQ(ReadWorkFile("log.inf"), shown.bytes());

    // Balloons off: none asked for, whatever the level; the log size 0: no
    // file written.
    ChangeSettings([](Settings& s) {
        s.notifySeconds = 0;
        s.logSizeKb = 0;
    });
    const std::string file = ReadWorkFile("log.inf");
    for (const int level : {0, 1, 2}) {
        updater->AddLogEntry("off", "", "", level);
        EXPECT_FALSE(events.balloons.back()) << "level " << level;
    }
    EXPECT_EQ(ReadWorkFile("log.inf"), file);
}

TEST_F(UpdaterLogTest, AnAbortedUpdaterLogsNothingMore)
{
    updater->AddLogEntry("before", "", "", 2);
    updater->Abort();
    updater->AddLogEntry("after", "", "", 2);
    EXPECT_EQ(events.appends.size(), 1u);
    EXPECT_EQ(updater->Log().GetText(), Text("03/15/12 09:05:07 - before   \r\n"));
}

} // namespace
