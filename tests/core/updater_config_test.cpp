// config.ini read into the settings in force and saved from a form's
// settings, with the problems a front-end has to show.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "core/codepage.h"
#include "core/password_store.h"
#include "tests/config_files.h"
#include "tests/core/file_size_limit.h"
#include "tests/core/updater_fixture.h"

namespace {

// The base fixture gives each test its own updater with no HTTP session, in an empty working
// folder, so the tests reach only files, settings and the log.
class ConfigTest : public OfflineUpdaterTest {
protected:
    const Settings& Current() const { return updater->CurrentSettings(); }
    // Assigns over the same object the updater was given, so recording goes on. It also resets
    // armed and intervalMs, so a later armed value must come from a new Arm call.
    void ForgetEvents() { events = RecordingEvents(); }
};

// One config.ini and the settings expected in force after it is loaded. The strings are raw bytes,
// so file and password can hold Windows-1251 text.
struct LoadCase {
    const char* name;
    std::string file;
    std::string password;
    int check, notify, hide, logSize;
    std::vector<Text> zones;
    const char* refused; // the setting a level 2 entry names, or nullptr
};

// One updater loads all the files in turn, so a value left over from the row before would show up
// as a mismatch.
TEST_F(ConfigTest, LoadPutsTheFilesValuesInForceAndArmsTheFirstTick)
{
    // Sealed with the key in this test's own key folder, the one the load must use to open it
    // again.
    const std::string sealed = *ProtectPassword("\xCF\xE0\xF0\xEE\xEB\xFC"); // "Пароль"
    std::string tampered = sealed;
    // Changes the last character whatever it was: 'A' becomes 'B' and anything else becomes 'A',
    // so the value keeps its length and its prefix but no longer opens.
    tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
    std::string lf = kKnownFile;
    lf.erase(std::remove(lf.begin(), lf.end(), '\r'), lf.end());

    // A setting whose tag is absent is expected as 0 or empty. The "protected password" row
    // follows files with a period of 5 and two zones, yet expects 0 and none, so a load replaces
    // these values instead of merging them.
    const LoadCase cases[] = {
        {"CR LF, plain password", kKnownFile, "plain", 5, 3, 1, 100, {"a.ru", "b.ru"}, nullptr},
        {"bare LF", lf, "plain", 5, 3, 1, 100, {"a.ru", "b.ru"}, nullptr},
        {"protected password",
         "<pwd>" + sealed + "</pwd><hide>0</hide>",
         "\xCF\xE0\xF0\xEE\xEB\xFC",
         0,
         0,
         0,
         0,
         {},
         nullptr},
        {"a tampered protected value opens to no password", "<pwd>" + tampered + "</pwd>", "", 0, 0, 0, 0, {}, "pwd"},
        // The zones keep the file's order up to the first gap; only a list sorts them.
        {"zones in the file's order",
         "<zone0>z.ru</zone0>x<zone1>m.ru</zone1><zone2>a.ru</zone2><zone4>q</zone4>",
         "",
         0,
         0,
         0,
         0,
         {"z.ru", "m.ru", "a.ru"},
         nullptr},
        {"zone0 at the very start", "<zone0>a.ru</zone0>", "", 0, 0, 0, 0, {"a.ru"}, nullptr},
        {"hide 2 and a negative period are taken as they are",
         "<hide>2</hide><check_t>-1</check_t>",
         "",
         -1,
         0,
         2,
         0,
         {},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counts below are for this row's load alone, so the records of earlier loads must go
        // first.
        ForgetEvents();
        WriteWorkFile("config.ini", c.file);
        // An empty result means the file was read. A refused setting does not count as a file
        // problem; it is reported through the log entry checked below.
        ASSERT_FALSE(updater->LoadConfig());
        EXPECT_EQ(Current().password.bytes(), c.password);
        EXPECT_EQ(Current().checkMinutes, c.check);
        EXPECT_EQ(Current().notifySeconds, c.notify);
        EXPECT_EQ(Current().hideAtStart, c.hide);
        EXPECT_EQ(Current().logSizeKb, c.logSize);
        EXPECT_EQ(Current().zones, c.zones);
        // The front-end gets the same settings to fill its form from.
        ASSERT_EQ(events.loaded.size(), 1u);
        EXPECT_EQ(events.loaded[0].password, Current().password);
        EXPECT_EQ(events.loaded[0].zones, c.zones);
        EXPECT_EQ(events.loaded[0].checkMinutes, c.check);
        EXPECT_TRUE(events.armed);
        // The first tick is due 50 ms after a load, whatever check period the file holds, even 0
        // or -1.
        EXPECT_EQ(events.intervalMs, 50);
        if (c.refused) {
            ASSERT_EQ(events.appends.size(), 1u);
            EXPECT_EQ(events.appends[0].entry.line,
                      Ansi("03/15/12 09:05:07 - Ошибка в настройке ") + c.refused + "  \r\n");
        } else {
            EXPECT_TRUE(events.appends.empty());
        }
    }
    // The name is written in Windows-1251 and must come back byte for byte, since the file is not
    // in UTF-8.
    WriteWorkFile("config.ini", "<user>" + Ansi("иван").bytes() + "</user>");
    ASSERT_FALSE(updater->LoadConfig());
    EXPECT_EQ(Current().user, Ansi("иван"));
    EXPECT_EQ(Current().password, Text(""));
}

TEST_F(ConfigTest, AMissingFileIsAProblemAndChangesNothingButTheZones)
{
    // Values a load could not produce by accident, so that kept ones can be told from defaults.
    Settings before;
    before.user = "kept";
    before.checkMinutes = 9;
    before.zones = {"old.ru", "older.ru"};
    updater->ApplySettings(before);
    // Set by hand after ApplySettings, with a period far from the 50 ms of a load, so that either
    // an Arm or a Stop during the failed load would be noticed.
    events.armed = true;
    events.intervalMs = 600000;

    const std::optional<FileProblem> problem = updater->LoadConfig();

    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->error, FileError::ConfigMissing);
    EXPECT_EQ(problem->path, ConfigPath());
    EXPECT_EQ(Current().user, Text("kept"));
    EXPECT_EQ(Current().checkMinutes, 9);
    // The zones are dropped even though the load fails, while the user and the period set above
    // survive.
    EXPECT_TRUE(Current().zones.empty());
    EXPECT_TRUE(events.loaded.empty());
    // The timer is neither started nor stopped.
    EXPECT_TRUE(events.armed);
    EXPECT_EQ(events.intervalMs, 600000);
}

TEST_F(ConfigTest, AReadErrorStopsTheLoadBeforeAnythingIsApplied)
{
    Settings before;
    before.user = "kept";
    before.zones = {"old.ru"};
    updater->ApplySettings(before);
    // Opens as a regular file, then fails to read: memory at address 0.
    std::filesystem::create_symlink("/proc/self/mem", "config.ini");

    const std::optional<FileProblem> problem = updater->LoadConfig();

    ASSERT_TRUE(problem);
    // A file that is there but cannot be read is reported differently from a missing one, which
    // gives ConfigMissing.
    EXPECT_EQ(problem->error, FileError::Unknown);
    EXPECT_EQ(problem->path, ConfigPath());
    EXPECT_EQ(Current().user, Text("kept"));
    EXPECT_TRUE(Current().zones.empty());
    // The recorder starts disarmed, so this shows that the failed load did not call Arm.
    EXPECT_FALSE(events.armed);
    EXPECT_TRUE(events.loaded.empty());
}

// One config.ini with the hosts expected in force after it, and the log entries it should cause.
struct HostCase {
    const char* file;
    const char* checkHost;
    const char* serviceHost;
    const char* refused;       // the tag named in a level 2 entry, or nullptr
    bool tooManySites = false; // a level 2 entry after it says the check sites past the limit are skipped
};

TEST_F(ConfigTest, HostSettingsAreTakenWhenValid)
{
    // Members are split at commas and spaces and judged one by one: "a b/c" keeps "a" and refuses
    // "b/c". Two refused members still give a single entry, and when none is left the default host
    // serves. Refused members use up the limit too: a0 to a8 and bad/x make ten, so a10 is skipped
    // and nine sites remain.
    const HostCase cases[] = {
        {"<user>u</user>", kDefaultCheckHost, "", nullptr},
        {"<check_host>127.0.0.1:8080</check_host><service_host>dns.example:81</service_host>", "127.0.0.1:8080",
         "dns.example:81", nullptr},
        {"<check_host></check_host>", kDefaultCheckHost, "", nullptr},
        {"<check_host>evil.example/x?y=1</check_host>", kDefaultCheckHost, "", "check_host"},
        {"<check_host>a b/c</check_host>", "a", "", "check_host"},
        // A list of sites is taken as written; its refused members are skipped.
        {"<check_host>a.example, https://b.example:8443</check_host>", "a.example, https://b.example:8443", "",
         nullptr},
        {"<check_host>a.example bad/x, b.example ftp://c.example</check_host>", "a.example b.example", "",
         "check_host"},
        {"<check_host>bad/x ftp://c.example</check_host>", kDefaultCheckHost, "", "check_host"},
        {"<service_host>host:99999</service_host>", kDefaultCheckHost, "", "service_host"},
        {"<service_host>x\r\nHost: y</service_host>", kDefaultCheckHost, "", "service_host"},
        // Ten members at most are read: the first ten serve.
        {"<check_host>a0 a1 a2 a3 a4 a5 a6 a7 a8 a9</check_host>", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", "", nullptr},
        {"<check_host>a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11</check_host>", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", "", nullptr,
         true},
        {"<check_host>a0 a1 a2 a3 a4 a5 a6 a7 a8 bad/x a10</check_host>", "a0 a1 a2 a3 a4 a5 a6 a7 a8", "",
         "check_host", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Hosts that no row expects, so a load that left the old ones in place would fail. An
        // absent or refused service_host must end up empty.
        Settings stale;
        stale.checkHost = "stale.example";
        stale.serviceHost = "stale.example";
        updater->ApplySettings(stale);
        // Empties the log, because the whole of its text is compared below.
        updater->Log().ReplaceText(Text(), UINT64_MAX);
        ForgetEvents();
        WriteWorkFile("config.ini", c.file);
        ASSERT_FALSE(updater->LoadConfig());
        EXPECT_EQ(Current().checkHost, Text(c.checkHost));
        EXPECT_EQ(Current().serviceHost, Text(c.serviceHost));
        // Built in the order the entries must appear, the refusal before the notice about too many
        // sites. With neither, the log has to stay empty.
        Text expected;
        if (c.refused)
            expected += Ansi("03/15/12 09:05:07 - Ошибка в настройке ") + c.refused + "  \r\n";
        if (c.tooManySites)
            expected += Ansi("03/15/12 09:05:07 - Больше 10 сайтов в настройке check_host (лишние пропущены) \r\n");
        EXPECT_EQ(updater->Log().GetText(), expected);
        for (const auto& append : events.appends)
            EXPECT_EQ(append.entry.level, 2);
    }
}

TEST_F(ConfigTest, SaveWritesTheFileReadsItBackAndArmsTheFirstTick)
{
    // The form lists its zones sorted; the file takes them in that order.
    Settings form = TypedForm();
    form.zones = {"a.ru", "b.ru"};
    // An armed timer with a long period stands for a running updater; the save has to bring it
    // down to the 50 ms of a first tick.
    events.armed = true;
    events.intervalMs = 600000;
    EXPECT_TRUE(updater->SaveConfig(form).empty());

    const std::string file = ReadWorkFile("config.ini");
    // Fixes the order of the elements, the CR LF between them and the lack of one after the last.
    // Only the sealed password may vary, and it is captured together with its cv1: prefix. The
    // hosts, the watch and the router are at their defaults and must not appear.
    const std::regex layout(
        "^<user>bob</user>\r\n<pwd>(cv1:[A-Za-z0-9+/=]+)</pwd>\r\n<check_t>7</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n"
        "<hide>1</hide>\r\n<log_size>100</log_size>\r\n<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>$");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(file, match, layout)) << file;
    // The captured text must open to the typed password, so the file is usable as well as
    // unreadable.
    EXPECT_EQ(UnprotectPassword(match[1].str()), "s3cret");
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    // The file and the key can be read and written by their owner alone, and the key's folder can
    // be entered by the owner alone.
    EXPECT_EQ(ModeOf(ConfigPath()), 0600u);
    EXPECT_EQ(ModeOf(PasswordKeyPath()), 0600u);
    EXPECT_EQ(ModeOf(PasswordKeyFolder()), 0700u);

    // Read back: the settings in force, the form's copy, the tick.
    EXPECT_EQ(Current().user, Text("bob"));
    EXPECT_EQ(Current().password, Text("s3cret"));
    EXPECT_EQ(Current().checkMinutes, 7);
    EXPECT_EQ(Current().logSizeKb, 100);
    EXPECT_EQ(Current().notifySeconds, 5);
    EXPECT_EQ(Current().hideAtStart, 1);
    EXPECT_EQ(Current().zones, (std::vector<Text>{"a.ru", "b.ru"}));
    // Exactly one SettingsLoaded call, made by the read-back inside SaveConfig, as the test never
    // calls LoadConfig itself.
    ASSERT_EQ(events.loaded.size(), 1u);
    EXPECT_EQ(events.loaded[0].password, Text("s3cret"));
    EXPECT_TRUE(events.armed);
    EXPECT_EQ(events.intervalMs, 50);

    // A second save of the same form gives the same file but for the fresh nonce.
    EXPECT_TRUE(updater->SaveConfig(form).empty());
    const std::string again = ReadWorkFile("config.ini");
    EXPECT_TRUE(std::regex_match(again, layout)) << again;
    // All of the layout outside the captured group is literal, so the two files can differ only in
    // the sealed password.
    EXPECT_NE(again, file);
    EXPECT_EQ(Current().password, Text("s3cret"));
}

TEST_F(ConfigTest, SaveWritesTheHostsOnlyWhenTheyDifferFromTheDefaults)
{
    WriteWorkFile("config.ini", kKnownFile);
    ASSERT_FALSE(updater->LoadConfig());
    // Saves what was just loaded. The known file names no host, so both are at their defaults
    // here.
    EXPECT_TRUE(updater->SaveConfig(Current()).empty());
    std::string file = ReadWorkFile("config.ini");
    EXPECT_TRUE(file.ends_with("<log_size>100</log_size>\r\n<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>")) << file;
    // Covers both tags at once, since check_host and service_host each contain the word.
    EXPECT_EQ(file.find("host"), std::string::npos);

    Settings form = Current();
    form.checkHost = "127.0.0.1:8080";
    form.serviceHost = "127.0.0.1:8081";
    EXPECT_TRUE(updater->SaveConfig(form).empty());
    file = ReadWorkFile("config.ini");
    // The hosts come after the last zone, check_host first.
    EXPECT_TRUE(file.ends_with("<zone1>b.ru</zone1>\r\n<check_host>127.0.0.1:8080</check_host>\r\n"
                               "<service_host>127.0.0.1:8081</service_host>"))
        << file;
    EXPECT_EQ(Current().checkHost, Text("127.0.0.1:8080"));
    EXPECT_EQ(Current().serviceHost, Text("127.0.0.1:8081"));
}

TEST_F(ConfigTest, TheWatchIsOnUnlessSwitchedOffAndItsRouterMustBeAnAddress)
{
    // One config.ini and the watch settings expected after it; router is the address in force,
    // empty when none is set or the text was refused.
    struct Case {
        const char* file;
        bool watch;
        const char* router;
        const char* refused; // the router's text as refused, or nullptr
    };
    // Only 0 switches the watch off; 5 counts as on, and so does a missing tag. An empty router is
    // the default and no error. Other text must be a dotted address as it stands: 256 is too large
    // for a part, and a leading space is not trimmed.
    const Case cases[] = {
        {"<user>u</user>", true, "", nullptr},
        {"<watch>0</watch>", false, "", nullptr},
        {"<watch>1</watch><router>192.168.1.1</router>", true, "192.168.1.1", nullptr},
        {"<watch>5</watch>", true, "", nullptr},
        {"<router></router>", true, "", nullptr},
        {"<router>router.lan</router>", true, "", "router.lan"},
        {"<router>192.168.1.256</router>", true, "", "192.168.1.256"},
        {"<router> 192.168.1.1</router>", true, "", " 192.168.1.1"},
        // Addresses no announcement comes from.
        {"<router>0.0.0.0</router>", true, "", "0.0.0.0"},
        {"<router>255.255.255.255</router>", true, "", "255.255.255.255"},
        {"<router>224.0.0.1</router>", true, "", "224.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        updater->Log().ReplaceText(Text(), UINT64_MAX);
        WriteWorkFile("config.ini", c.file);
        ASSERT_FALSE(updater->LoadConfig());
        EXPECT_EQ(Current().watch, c.watch);
        EXPECT_EQ(Current().router, Text(c.router));
        // The refused text is kept exactly as written, leading space included, because a later
        // save has to put it back.
        EXPECT_EQ(Current().refusedRouter, c.refused ? std::optional<Text>(c.refused) : std::nullopt);
        // The entry names the setting but not the refused value.
        EXPECT_EQ(updater->Log().GetText(),
                  c.refused ? Ansi("03/15/12 09:05:07 - Ошибка в настройке router  \r\n") : Text(""));
    }
}

TEST_F(ConfigTest, SaveWritesTheWatchsElementsOnlyWhenTheyAreNotTheDefaults)
{
    WriteWorkFile("config.ini", kKnownFile);
    ASSERT_FALSE(updater->LoadConfig());
    EXPECT_TRUE(updater->SaveConfig(Current()).empty());
    const std::string usual = ReadWorkFile("config.ini");
    // Leaving the defaults out keeps a file without these settings free of them after a save.
    EXPECT_EQ(usual.find("<watch>"), std::string::npos);
    EXPECT_EQ(usual.find("<router>"), std::string::npos);

    Settings form = Current();
    form.watch = false;
    form.router = "192.168.1.1";
    EXPECT_TRUE(updater->SaveConfig(form).empty());
    std::string file = ReadWorkFile("config.ini");
    EXPECT_TRUE(file.ends_with("<zone1>b.ru</zone1>\r\n<watch>0</watch>\r\n<router>192.168.1.1</router>")) << file;
    EXPECT_FALSE(Current().watch);
    EXPECT_EQ(Current().router, Text("192.168.1.1"));

    // A router the read refused is written back as the user wrote it until
    // it is mended; the default serves meanwhile.
    WriteWorkFile("config.ini", kKnownFile + "\r\n<router>router.lan</router>");
    ASSERT_FALSE(updater->LoadConfig());
    // The settings passed here have an empty router and carry "router.lan" in refusedRouter, which
    // is where the saved element comes from.
    EXPECT_TRUE(updater->SaveConfig(Current()).empty());
    file = ReadWorkFile("config.ini");
    EXPECT_TRUE(file.ends_with("<zone1>b.ru</zone1>\r\n<router>router.lan</router>")) << file;
    // The read-back refuses the same text again, so saving does not put it in force.
    EXPECT_EQ(Current().router, Text(""));
}

TEST_F(ConfigTest, AFailedWriteKeepsTheOldFileAndTheFormsValues)
{
    WriteWorkFile("config.ini", kKnownFile);
    ASSERT_FALSE(updater->LoadConfig());
    // The load above armed the timer and recorded its settings. Without this the last two checks
    // would see those and not what the save did.
    ForgetEvents();
    // The key exists before the limit, so only config.ini is being written.
    ASSERT_TRUE(ProtectPassword("warm-up"));
    Settings form = TypedForm();
    // Differs from the zones in force, so the check below can tell the old list from the form's.
    form.zones = {"c.ru"};
    std::vector<FileProblem> problems;
    {
        // The limit object lives only in this block and is gone before the checks. The first
        // element, <user>bob</user>, is already 16 characters long, so the whole file cannot fit.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        problems = updater->SaveConfig(form);
    }
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    // A partly written file left beside config.ini would make the count three.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(WorkDir()), {}), 2) << "config.ini and xdg only";
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].error, FileError::Unknown);
    EXPECT_EQ(problems[0].path, ConfigPath());
    // No read-back: the form's values stay in force, the zones wait for a
    // file that holds them, and no tick starts.
    EXPECT_EQ(Current().checkMinutes, 7);
    EXPECT_EQ(Current().password, Text("s3cret"));
    EXPECT_EQ(Current().zones, (std::vector<Text>{"a.ru", "b.ru"}));
    EXPECT_FALSE(events.armed);
    EXPECT_TRUE(events.loaded.empty());
}

TEST_F(ConfigTest, NoKeyNoSave)
{
    WriteWorkFile("config.ini", kKnownFile);
    // A regular file cannot hold a folder, so pointing the key folder beneath it makes creating
    // the key fail. The fixture sets XDG_CONFIG_HOME anew before each test, so the change does not
    // reach the next one.
    WriteWorkFile("blocker", "x");
    ::setenv("XDG_CONFIG_HOME", (WorkDir() / "blocker" / "xdg").c_str(), 1);
    const std::vector<FileProblem> problems = updater->SaveConfig(TypedForm());

    // The password is never written in the clear for want of a key.
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].error, FileError::Unknown);
    // The problem names the key's file, not config.ini, because the save failed before the
    // settings file was touched.
    EXPECT_EQ(problems[0].path, PasswordKeyPath());
    EXPECT_FALSE(events.armed);
}

} // namespace
