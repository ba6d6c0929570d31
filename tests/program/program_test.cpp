// The program as a whole, started the ways its users start it: the command
// line, the headless service and --once against the simulated sites, the
// lock on the working folder, the signals, and the proof that a run without
// a window maps no Qt library.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/codepage.h"
#include "program_run.h"
#include "sim/check_site.h"
#include "sim/fault_server.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/open_files.h"
#include "tests/sim_helpers.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kProgram = CORVINET_PROGRAM;
constexpr const char* kAddress = "203.0.113.7";
constexpr const char* kStale = "192.0.2.1";

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

std::vector<std::string> Lines(const std::string& text, const std::string& end)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = text.find(end, at);
        lines.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next == std::string::npos ? text.size() : next + end.size();
    }
    return lines;
}

// Standard output as the program mirrors its log: the log's lines in UTF-8,
// one each, without CR LF.
std::string Mirrored(const std::string& logUtf8)
{
    std::string out;
    for (const std::string& line : Lines(logUtf8, "\r\n"))
        out += line + "\n";
    return out;
}

bool FolderLockFree(const fs::path& folder)
{
    const int fd = ::open((folder / ".corvinet.lock").c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0)
        ::close(fd);
    return free;
}

// log.inf with every line's time stamp ("12/16/26 05:40:11 - ") blanked.
std::string WithoutStamps(const std::string& log)
{
    std::string masked;
    for (const std::string& line : Lines(log, "\r\n"))
        masked += (line.size() >= 20 ? "~" + line.substr(20) : line) + "\r\n";
    return masked;
}

struct Config {
    std::string checkHost;
    std::string serviceHost;
    std::vector<std::string> zones{"a.example", "b.example"};
    int checkMinutes = 1;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/corvinet-program-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_work = m_root / "work";
        fs::create_directories(m_work);
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        check.Install(server);
        service.Install(server);
        server.Start();
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Exactly what the program gets: no display, no proxy, no inherited
    // folders; the sanitizers' options pass through.
    std::vector<std::string> Env(const std::vector<std::string>& extra = {}) const
    {
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + (m_root / "home").string(),
                                     "XDG_CONFIG_HOME=" + (m_root / "xdg").string(),
                                     "XDG_RUNTIME_DIR=" + (m_root / "run").string()};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            const std::string prefix = std::string(name) + "=";
            const bool given = std::any_of(extra.begin(), extra.end(),
                                           [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
            if (const char* value = std::getenv(name); value && !given)
                env.push_back(prefix + value);
        }
        env.insert(env.end(), extra.begin(), extra.end());
        return env;
    }
    static std::vector<std::string> Offscreen() { return {"QT_QPA_PLATFORM=offscreen"}; }
    // The stalling system calls preloaded; AddressSanitizer would insist on
    // coming first in the list of libraries.
    static std::vector<std::string> Stalling()
    {
        const char* asan = std::getenv("ASAN_OPTIONS");
        return {std::string("LD_PRELOAD=") + CORVINET_STALLING_CALLS,
                std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0"};
    }
    static std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    Config SimConfig() const { return Config{server.HostPort(), server.HostPort()}; }

    static void WriteConfig(const fs::path& folder, const Config& config)
    {
        std::string text = "<user>demo</user>\r\n<pwd>demo-password</pwd>\r\n<check_t>"
            + std::to_string(config.checkMinutes)
            + "</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>\r\n";
        for (std::size_t i = 0; i < config.zones.size(); ++i)
            text += "<zone" + std::to_string(i) + ">" + config.zones[i] + "</zone" + std::to_string(i) + ">\r\n";
        text += "<check_host>" + config.checkHost + "</check_host>\r\n<service_host>" + config.serviceHost
            + "</service_host>";
        WriteFile(folder / "config.ini", text);
    }

    ProgramEnd Run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                   const fs::path& folder = {}) const
    {
        return RunProgram(kProgram, args, Env(extraEnv), (folder.empty() ? m_work : folder).string());
    }
    std::unique_ptr<ProgramChild> Start(const std::vector<std::string>& args,
                                        const std::vector<std::string>& extraEnv = {}, const fs::path& folder = {},
                                        ChildOutput output = ChildOutput::Captured)
    {
        return std::make_unique<ProgramChild>(kProgram, args, Env(extraEnv),
                                              (folder.empty() ? m_work : folder).string(), output);
    }

    std::vector<std::string> RequestLines() const { return RequestLinesOf(server); }
    bool SawRequest(const std::string& line) const
    {
        const auto lines = RequestLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Waits (at most limit) until the condition holds.
    static bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    std::string LogUtf8(const fs::path& folder = {}) const
    {
        return AnsiToUtf8(ReadFile((folder.empty() ? m_work : folder) / "log.inf"));
    }
    static std::string Maps(pid_t pid) { return ReadFile("/proc/" + std::to_string(pid) + "/maps"); }

    fs::path m_root;
    fs::path m_work;
    sim::SimServer server;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{"demo", "demo-password"};
};

TEST_F(ProgramTest, HelpVersionAndWrongOptionsAnswerWithoutStarting)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out; // the start of standard output
        std::string err; // the first line of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: corvinet", ""},
        {{"-h"}, 0, "Usage: corvinet", ""},
        {{"--version"}, 0, "corvinet " CORVINET_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "corvinet: The following argument was not expected: --bogus"},
        {{"stray"}, 2, "", "corvinet: The following argument was not expected: stray"},
        {{"-x"}, 2, "", "corvinet: The following argument was not expected: -x"},
        {{"--dir"}, 2, "", "corvinet: --dir needs a value"},
        {{"--autostart", "maybe"}, 2, "", "corvinet: --autostart takes on or off, not maybe"},
        {{"--dir", "x", "--user-dir"}, 2, "", "corvinet: --dir excludes --user-dir"},
        {{"--once", "--headless"}, 2, "", "corvinet: --headless excludes --once"},
        {{"--once", "--autostart", "on"}, 2, "", "corvinet: --once excludes --autostart"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const ProgramEnd end = Run(c.args);
        EXPECT_EQ(end.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(end.out.rfind(c.out, 0), 0u) << end.out;
            EXPECT_EQ(end.err, "");
        } else {
            // One line, then the usage.
            EXPECT_EQ(end.out, "");
            EXPECT_EQ(Lines(end.err, "\n").front(), c.err);
            EXPECT_NE(end.err.find("\nUsage: corvinet"), std::string::npos) << end.err;
        }
    }
    // Nothing started anywhere.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(fs::exists(m_work / "log.inf"));
}

TEST_F(ProgramTest, WithoutADisplayTheWindowSaysToRunHeadlessAndEnds)
{
    WriteConfig(m_work, SimConfig());
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"QT_QPA_PLATFORM=xcb"},
        {"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"},
        // A display that is named but cannot be reached gets the same answer from the window itself.
        {"DISPLAY=127.0.0.1:97"},
    };
    for (const auto& env : environments) {
        SCOPED_TRACE(env.empty() ? "nothing set" : env.front());
        const ProgramEnd end = Run({}, env);
        EXPECT_EQ(end.status, 2);
        const std::vector<std::string> errLines = Lines(end.err, "\n");
        ASSERT_FALSE(errLines.empty());
        EXPECT_NE(errLines.back().find("run corvinet --headless"), std::string::npos) << end.err;
        EXPECT_EQ(errLines.back().rfind("corvinet: no display", 0), 0u) << end.err;
    }
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(ProgramTest, HeadlessWithoutConfigIniNamesItsFullPathAndEnds)
{
    fs::create_directories(m_root / "other");
    struct Case {
        std::vector<std::string> args;
        fs::path expected;
    };
    const Case cases[] = {
        {{"--headless"}, m_work / "config.ini"},
        {{"--once"}, m_work / "config.ini"},
        {{"--once", "--dir", "../other"}, m_root / "other" / "config.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramEnd end = Run(c.args);
        EXPECT_EQ(end.status, 2);
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.out, "");
        EXPECT_EQ(Lines(end.err, "\n").size(), 1u) << end.err;
        EXPECT_NE(end.err.find(" " + c.expected.string() + ";"), std::string::npos) << end.err;
    }
    // A folder that is not there is a usage error too.
    const ProgramEnd missing = Run({"--once", "--dir", (m_root / "nowhere").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find((m_root / "nowhere").string()), std::string::npos) << missing.err;
}

TEST_F(ProgramTest, OnceSendsWhatTheWindowsFirstTickSendsAndWritesTheSameLog)
{
    WriteConfig(m_work, SimConfig());
    const ProgramEnd once = Run({"--once"});
    ASSERT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ(service.Record("b.example"), kAddress);
    const std::vector<std::string> onceRequests = RequestLines();
    const std::string onceLog = ReadFile(m_work / "log.inf");
    ASSERT_FALSE(onceLog.empty());

    EXPECT_EQ(once.out, Mirrored(AnsiToUtf8(onceLog)));
    EXPECT_NE(once.out.find("IP b.example изменен"), std::string::npos);

    // The window on the same state of the sites, in a folder of its own.
    service.SetAllRecords(kStale);
    server.ClearRequests();
    const fs::path windowFolder = m_root / "window";
    fs::create_directories(windowFolder);
    WriteConfig(windowFolder, SimConfig());
    const auto window = Start({}, Offscreen(), windowFolder);
    const bool same
        = Eventually([&] { return WithoutStamps(ReadFile(windowFolder / "log.inf")) == WithoutStamps(onceLog); }, 15s);
    window->Signal(SIGKILL);
    EXPECT_TRUE(same) << AnsiToUtf8(ReadFile(windowFolder / "log.inf"));
    EXPECT_EQ(RequestLines(), onceRequests);
}

TEST_F(ProgramTest, AClosedOrBrokenStandardOutputLosesOnlyItsCopy)
{
    WriteConfig(m_work, SimConfig());
    const ProgramEnd reference = Run({"--once"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string wholeLog = WithoutStamps(ReadFile(m_work / "log.inf"));

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        ChildOutput output;
        bool runsOn; // ended by SIGTERM once the synchronisation is through
    } runs[] = {
        {"--once >&-", {"--once"}, {}, ChildOutput::Closed, false},
        {"--headless | head -1", {"--headless"}, {}, ChildOutput::Broken, true},
        {"corvinet | head -2", {}, Offscreen(), ChildOutput::Broken, true},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        service.SetAllRecords(kStale);
        const fs::path folder = m_root / run.name;
        fs::create_directories(folder);
        WriteConfig(folder, SimConfig());
        const auto child = Start(run.args, run.env, folder, run.output);
        EXPECT_TRUE(Eventually([&] { return WithoutStamps(ReadFile(folder / "log.inf")) == wholeLog; }, 15s))
            << AnsiToUtf8(ReadFile(folder / "log.inf"));
        if (run.runsOn)
            child->Signal(SIGTERM);
        const ProgramEnd end = child->Wait(5s);
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(service.Record("b.example"), kAddress);
        EXPECT_EQ(ReadFile(folder / ".corvinet.lock"), "");
    }
}

TEST_F(ProgramTest, OnceEndsWithStatus1WhenAnythingFailedAndSaysWhat)
{
    sim::RefusingPort refusing;
    struct Case {
        const char* name;
        std::function<void(Config&)> setup;
        std::string said; // on standard output and in log.inf; empty: nothing to say
    };
    const Case cases[] = {
        {"refused logon", [&](Config&) { service.SetRefuseLogon(true); }, "demo , ошибка авторизации"},
        {"check site down", [&](Config& config) { config.checkHost = refusing.HostPort(); }, ""},
        {"zone not confirmed", [&](Config&) { service.SetZoneFault("b.example", sim::ZoneFault::IgnoreUpdate); },
         "b.example Ошибка изменения IP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetRefuseLogon(false);
        service.SetZoneFault("b.example", sim::ZoneFault::None);
        service.SetAllRecords(kStale);
        server.ClearRequests();
        fs::remove(m_work / "log.inf");
        Config config = SimConfig();
        c.setup(config);
        WriteConfig(m_work, config);

        const ProgramEnd end = Run({"--once"});
        EXPECT_EQ(end.status, 1) << end.err;
        if (!c.said.empty()) {
            EXPECT_NE(end.out.find(c.said), std::string::npos) << end.out;
            EXPECT_NE(LogUtf8().find(c.said), std::string::npos) << LogUtf8();
        } else {
            // No address: the service never hears of it.
            EXPECT_TRUE(server.Requests().empty());
        }
    }
}

TEST_F(ProgramTest, OnceChecksEvenWithTheAutomaticCheckSwitchedOff)
{
    Config config = SimConfig();
    config.checkMinutes = 0;
    WriteConfig(m_work, config);
    const ProgramEnd end = Run({"--once"});
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(service.Record("b.example"), kAddress);
}

TEST_F(ProgramTest, ASecondCopyInTheSameFolderSaysSoAndEndsWithStatus3)
{
    WriteConfig(m_work, SimConfig());
    const auto first = Start({"--headless"});
    ASSERT_TRUE(first->WaitForOutput("IP b.example изменен", 10s)) << first->Out();

    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> seconds = {
        {{"--headless"}, {}},
        {{"--once"}, {}},
        {{}, Offscreen()}, // the window, which also shows a box that closes itself
        {{"--once", "--dir", m_work.string()}, {}},
    };
    for (const auto& [args, env] : seconds) {
        SCOPED_TRACE(args.empty() ? "window" : args.back());
        const ProgramEnd end = Run(args, env);
        EXPECT_EQ(end.status, 3);
        EXPECT_LT(end.seconds, 3.0);
        EXPECT_NE(end.err.find("corvinet: another copy is already running in " + m_work.string()), std::string::npos)
            << end.err;
    }
    EXPECT_TRUE(first->Running());

    // Another folder is another matter.
    const fs::path other = m_root / "other";
    fs::create_directories(other);
    WriteConfig(other, SimConfig());
    EXPECT_EQ(Run({"--once"}, {}, other).status, 0);

    first->Signal(SIGTERM);
    const ProgramEnd end = first->Wait(3s);
    EXPECT_EQ(end.status, 0);
    // The second copies wrote nothing into the first one's log.
    EXPECT_EQ(end.out, Mirrored(LogUtf8()));
}

TEST_F(ProgramTest, AReadOnlyFolderDoesNotStopAStart)
{
    WriteConfig(m_root, SimConfig());
    // A read-only mount of the folder in a mount namespace of the child's own.
    const std::string script = "mount -t tmpfs corvinet-test \"$1\" && cp \"$2\" \"$1/config.ini\" && "
                               "mount -o remount,ro \"$1\" && exec \"$3\" --once --dir \"$1\"";
    const ProgramEnd end = RunProgram("/usr/bin/unshare",
                                      {"--mount", "--propagation", "private", "sh", "-c", script, "sh", m_work.string(),
                                       (m_root / "config.ini").string(), kProgram},
                                      Env(), m_root.string());
    if (end.err.find("unshare:") != std::string::npos || end.err.find("mount:") != std::string::npos)
        GTEST_SKIP() << "no private read-only mount here: " << end.err;
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_NE(end.err.find("a second copy in this folder would not be stopped"), std::string::npos) << end.err;
    EXPECT_NE(end.out.find("IP b.example изменен"), std::string::npos) << end.out;
}

TEST_F(ProgramTest, SigtermOrSigintEndsWithin1sWithStatus0WhateverARequestIsDoing)
{
    const std::string logon = "GET /logon.php?user=demo&pwd=demo-password HTTP/1.1";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool window;
    } modes[] = {
        {"headless", {"--headless"}, {}, false},
        // Not put away first either, which would add an entry of its own.
        {"window", {}, Offscreen(), true},
    };
    const struct {
        const char* name;
        bool checkHangs;              // the check site's name is never resolved
        std::vector<std::string> env; // added to the mode's
        ChildOutput output;
        std::string waitForRequest; // the request line the signal waits for, or
        std::string waitForError;   // the line on standard error it waits for
        bool checkedFirst;          // the log holds the check's entry alone
    } cases[] = {
        {"a request in flight", false, {}, ChildOutput::Captured, logon, "", true},
        {"a look-up that hangs", true, Stalling(), ChildOutput::Captured, "", "stalling-calls: look-up waits", false},
        {"a socket being opened", false, Joined(Stalling(), {"CORVINET_SLOW_SOCKETS=1"}), ChildOutput::Captured, "",
         "stalling-calls: socket opens", false},
        {"standard output nobody reads", false, {}, ChildOutput::Unread, logon, "", true},
    };
    for (const auto& mode : modes) {
        for (const auto& run : cases) {
            for (const int signal : {SIGTERM, SIGINT}) {
                SCOPED_TRACE(::testing::Message() << mode.name << ", " << run.name << ", signal " << signal);
                server.SetFault(sim::Fault::Stall, "/logon.php");
                server.ClearRequests();
                fs::remove(m_work / "log.inf");
                Config config = SimConfig();
                if (run.checkHangs)
                    config.checkHost = "stalled.invalid:" + std::to_string(server.Port());
                WriteConfig(m_work, config);
                const auto child = Start(mode.args, Joined(mode.env, run.env), {}, run.output);
                if (!run.waitForRequest.empty()) {
                    ASSERT_TRUE(Eventually([&] { return SawRequest(run.waitForRequest); }, 10s));
                } else {
                    ASSERT_TRUE(child->WaitForError(run.waitForError, 10s)) << child->Err();
                }
                if (run.checkedFirst)
                    std::this_thread::sleep_for(100ms);
                child->Signal(signal);
                const ProgramEnd end = child->Wait(5s);
                EXPECT_EQ(end.status, 0) << end.err;
                EXPECT_LT(end.seconds, 1.0);
                // The lock went with the process: the next start may take it.
                EXPECT_TRUE(FolderLockFree(m_work));
                if (!run.checkedFirst)
                    continue;
                // The abort is no failure of the logon: the log ends with the check.
                const std::vector<std::string> entries = Lines(LogUtf8(), "\r\n");
                ASSERT_EQ(entries.size(), 1u) << LogUtf8();
                EXPECT_NE(entries[0].find("Ваш IP: 203.0.113.7"), std::string::npos);
                if (!mode.window && run.output == ChildOutput::Captured) {
                    EXPECT_EQ(end.out, entries[0] + "\n");
                }
            }
        }
    }
}

TEST_F(ProgramTest, SighupReadsConfigIniAgainAndChecksAtOnce)
{
    Config config = SimConfig();
    config.zones = {"a.example"};
    WriteConfig(m_work, config);
    const auto child = Start({"--headless"});
    ASSERT_TRUE(child->WaitForOutput("IP a.example изменен", 10s)) << child->Out();

    // The next check is a minute away; only a reload brings it forward.
    config.zones = {"a.example", "b.example"};
    WriteConfig(m_work, config);
    check.SetAddress("203.0.113.8");
    server.ClearRequests();
    child->Signal(SIGHUP);
    EXPECT_TRUE(child->WaitForOutput("IP b.example изменен", 3s)) << child->Out();
    EXPECT_EQ(service.Record("a.example"), "203.0.113.8");
    EXPECT_TRUE(child->Running());

    // One that finds no config.ini says so, naming it, and keeps the
    // settings and zones in force: the next address reaches every zone.
    fs::remove(m_work / "config.ini");
    check.SetAddress("203.0.113.9");
    child->Signal(SIGHUP);
    EXPECT_TRUE(child->WaitForError("corvinet: cannot open the settings file " + (m_work / "config.ini").string(), 3s))
        << child->Err();
    EXPECT_TRUE(Eventually([&] { return service.Record("b.example") == "203.0.113.9"; }, 5s)) << child->Out();
    EXPECT_EQ(service.Record("a.example"), "203.0.113.9");
    EXPECT_TRUE(child->Running());

    // The next good one synchronises as the first read does, also at an
    // address the last check already saw.
    service.SetAllRecords(kStale);
    WriteConfig(m_work, config);
    child->Signal(SIGHUP);
    EXPECT_TRUE(Eventually([&] { return service.Record("b.example") == "203.0.113.9"; }, 5s)) << child->Out();
    EXPECT_EQ(service.Record("a.example"), "203.0.113.9");

    // A reload that finds <check_t> at 0 says that nothing will happen.
    config.checkMinutes = 0;
    WriteConfig(m_work, config);
    child->Signal(SIGHUP);
    EXPECT_TRUE(child->WaitForError("corvinet: <check_t> is 0 in config.ini", 3s)) << child->Err();
    EXPECT_TRUE(child->Running());
    child->Signal(SIGTERM);
    const ProgramEnd end = child->Wait(3s);
    EXPECT_EQ(end.status, 0);
}

TEST_F(ProgramTest, HeadlessMapsNoQtLibraryWhileTheWindowDoes)
{
    WriteConfig(m_work, SimConfig());
    {
        const auto headless = Start({"--headless"});
        ASSERT_TRUE(headless->WaitForOutput("IP b.example изменен", 10s)) << headless->Out();
        const std::string maps = Maps(headless->Pid());
        EXPECT_NE(maps.find("libcurl"), std::string::npos);
        EXPECT_EQ(maps.find("libQt6"), std::string::npos);
        headless->Signal(SIGTERM);
        EXPECT_EQ(headless->Wait(3s).status, 0);
    }
    // The same look at the window finds Qt: the check above can see it.
    const auto window = Start({}, Offscreen());
    ASSERT_TRUE(window->WaitForOutput("Ваш IP", 10s)) << window->Out();
    EXPECT_NE(Maps(window->Pid()).find("libQt6Widgets"), std::string::npos);
    window->Signal(SIGKILL);
}

TEST_F(ProgramTest, HeadlessHoldsNoLogFileOpenBetweenChecks)
{
    // Waiting for its next check, the service keeps no file of the folder
    // open: the folder's file system can be unmounted or remounted.
    WriteConfig(m_work, SimConfig());
    const auto child = Start({"--headless"});
    ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out();
    const std::string pid = std::to_string(child->Pid());
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (HoldsFileOpen(pid, "log.inf") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(HoldsFileOpen(pid, "log.inf"));
    EXPECT_TRUE(child->Running());
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(3s).status, 0);
}

TEST_F(ProgramTest, AutostartOnWritesTheEntryAndOffRemovesIt)
{
    const fs::path entry = m_root / "xdg" / "autostart" / "corvinet.desktop";
    const ProgramEnd on = Run({"--autostart", "on"});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, "corvinet: autostart entry written: " + entry.string() + "\n");
    const std::string text = ReadFile(entry);
    EXPECT_NE(text.find("\nExec=" + fs::canonical(kProgram).string() + " --user-dir\n"), std::string::npos) << text;
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProgramEnd valid = RunProgram("/usr/bin/desktop-file-validate", {entry.string()}, Env(), m_root);
        EXPECT_EQ(valid.status, 0);
        EXPECT_EQ(valid.out + valid.err, "");
    }

    // A folder of its own, quoted as the entry format asks.
    fs::create_directories(m_root / "my zones");
    EXPECT_EQ(Run({"--autostart", "on", "--dir", "../my zones"}).status, 0);
    EXPECT_NE(ReadFile(entry).find(" --dir \"" + (m_work / "../my zones").string() + "\"\n"), std::string::npos)
        << ReadFile(entry);

    const ProgramEnd off = Run({"--autostart", "off"});
    EXPECT_EQ(off.status, 0);
    EXPECT_FALSE(fs::exists(entry));
    const ProgramEnd again = Run({"--autostart", "off"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "corvinet: no autostart entry to remove: " + entry.string() + "\n");
}

TEST_F(ProgramTest, UserDirWorksInTheConfigHomeAndMakesItPrivate)
{
    const fs::path folder = m_root / "xdg" / "corvinet";
    const ProgramEnd first = Run({"--once", "--user-dir"});
    EXPECT_EQ(first.status, 2);
    EXPECT_NE(first.err.find((folder / "config.ini").string()), std::string::npos) << first.err;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    // One that is there already is made as private.
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
    WriteConfig(folder, SimConfig());
    const ProgramEnd second = Run({"--once", "--user-dir"});
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(ReadFile(folder / "log.inf").empty());
    EXPECT_FALSE(fs::exists(m_work / "log.inf"));
}

} // namespace
