// The program as a whole, started the ways its users start it: the command
// line, the headless service and --once against the simulated sites, the
// lock on the working folder, the signals, and the proof that a run without
// a window maps no Qt library.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/codepage.h"
#include "core/config_text.h"
#include "core/control_address.h"
#include "core/control_socket.h"
#include "program/system_folder.h"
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
    std::string password = "demo-password";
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
        // A variable given again takes the default's place; given as NAME
        // alone, it is left out.
        for (const std::string& entry : extra) {
            const std::string name = entry.substr(0, entry.find('='));
            std::erase_if(env, [&name](const std::string& set) { return set.starts_with(name + "="); });
        }
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            const std::string prefix = std::string(name) + "=";
            const bool given = std::any_of(extra.begin(), extra.end(),
                                           [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
            if (const char* value = std::getenv(name); value && !given)
                env.push_back(prefix + value);
        }
        for (const std::string& entry : extra)
            if (entry.find('=') != std::string::npos)
                env.push_back(entry);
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
        std::string text = "<user>demo</user>\r\n<pwd>" + config.password + "</pwd>\r\n<check_t>"
            + std::to_string(config.checkMinutes)
            + "</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>\r\n";
        for (std::size_t i = 0; i < config.zones.size(); ++i)
            text += "<zone" + std::to_string(i) + ">" + config.zones[i] + "</zone" + std::to_string(i) + ">\r\n";
        // The watch stays off: a copy here runs in the machine's own network,
        // whose changes and port 5350 are no test's business.
        text += "<check_host>" + config.checkHost + "</check_host>\r\n<service_host>" + config.serviceHost
            + "</service_host>\r\n<watch>0</watch>";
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

    // unshare's arguments that start the program with args in a read-only
    // folder: a tmpfs holding config.ini alone, mounted on the working
    // folder in a mount namespace of the child's own. To be started in
    // m_root.
    std::vector<std::string> InReadOnlyFolder(const std::vector<std::string>& args) const
    {
        WriteConfig(m_root, SimConfig());
        const std::string script = "mount -t tmpfs corvinet-test \"$1\" && cp \"$2\" \"$1/config.ini\" && "
                                   "mount -o remount,ro \"$1\" && cd \"$1\" && shift 2 && exec \"$@\"";
        std::vector<std::string> command{"--mount",
                                         "--propagation",
                                         "private",
                                         "sh",
                                         "-c",
                                         script,
                                         "sh",
                                         m_work.string(),
                                         (m_root / "config.ini").string(),
                                         kProgram};
        command.insert(command.end(), args.begin(), args.end());
        return command;
    }
    static constexpr const char* kUnshare = "/usr/bin/unshare";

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
        {{"--bogus"}, 2, "", "corvinet: unknown option --bogus"},
        {{"--bogus=value"}, 2, "", "corvinet: unknown option --bogus"},
        {{"stray"}, 2, "", "corvinet: unexpected argument stray"},
        {{"-x"}, 2, "", "corvinet: unknown option -x"},
        {{"--show=all"}, 2, "", "corvinet: --show takes no value"},
        {{"--dir", "x", "--bogus\x1b[2J"}, 2, "", "corvinet: unknown option --bogus?[2J"},
        {{"--dir"}, 2, "", "corvinet: --dir needs a value"},
        {{"--autostart", "maybe"}, 2, "", "corvinet: --autostart takes on or off, not maybe"},
        {{"--dir", "x", "--user-dir"}, 2, "", "corvinet: --dir excludes --user-dir"},
        {{"--once", "--headless"}, 2, "", "corvinet: --headless excludes --once"},
        {{"--once", "--autostart", "on"}, 2, "", "corvinet: --once excludes --autostart"},
        {{"--dry-run", "--once"}, 2, "", "corvinet: --dry-run excludes --once"},
        {{"--headless", "--dry-run"}, 2, "", "corvinet: --dry-run excludes --headless"},
        {{"--system", "--dir", "x"}, 2, "", "corvinet: --dir excludes --system"},
        {{"--system", "--autostart", "on"}, 2, "", "corvinet: --system excludes --autostart"},
        {{"--status", "--once"}, 2, "", "corvinet: --status excludes --once"},
        {{"--status", "--set", "check_t=5"}, 2, "", "corvinet: --set excludes --status"},
        // A password typed after the option is never shown back.
        {{"--set-password", "hunter2"},
         2,
         "",
         "corvinet: --set-password takes no value: it reads the password from standard input"},
        {{"--set-password=hunter2"},
         2,
         "",
         "corvinet: --set-password takes no value: it reads the password from standard input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ProgramEnd end = Run(c.args);
        EXPECT_EQ(end.status, c.status);
        if (c.status == 0) {
            EXPECT_EQ(end.out.rfind(c.out, 0), 0u) << end.out;
            EXPECT_EQ(end.err, "");
        } else {
            // One line, then where the usage is, as other programs say it.
            EXPECT_EQ(end.out, "");
            EXPECT_EQ(end.err.rfind(c.err, 0), 0u) << end.err;
            EXPECT_EQ(end.err.substr(end.err.find('\n')), "\nTry 'corvinet --help'.\n") << end.err;
            EXPECT_EQ(end.err.find("hunter2"), std::string::npos) << end.err;
            // Lower case after the program's name.
            EXPECT_TRUE(std::islower(static_cast<unsigned char>(end.err[10])) || end.err[10] == '-') << end.err;
        }
    }
    // A reader that went away before the answer ends nothing but the copy.
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(std::string(option) + " | true");
        const ProgramEnd end = RunProgram(kProgram, {option}, Env(), m_work.string(), 20s, ChildOutput::Broken);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.err, "");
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
        {{"--dry-run"}, m_work / "config.ini"},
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

TEST_F(ProgramTest, AConfigIniThatCannotBeReadIsNamedWithTheReasonAndEndsTheStartWithStatus2)
{
    const fs::path config = m_work / "config.ini";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string says;
    };
    const Case cases[] = {
        {"missing", [] {}, "corvinet --set"},
        {"folder", [&] { fs::create_directory(config); }, "is a folder"},
        {"loop", [&] { fs::create_symlink(config, config); }, ": Too many levels of symbolic links"},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); }, "not a regular file"},
        {"large", [&] { WriteFile(config, std::string((1 << 20) + 1, ' ')); }, "larger than 1 MiB"},
        {"unreadable",
         [&] {
             WriteFile(config, "<user>demo</user>");
             fs::permissions(config, fs::perms::none);
         },
         ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.name == "unreadable" && ::geteuid() == 0) {
            std::cout << "[  SKIPPED ] unreadable: root reads a file whatever its mode\n";
            continue;
        }
        std::error_code ignored;
        fs::remove_all(config, ignored);
        c.make();
        for (const char* mode : {"--once", "--headless"}) {
            const ProgramEnd end = Run({mode});
            EXPECT_EQ(end.status, 2) << mode;
            EXPECT_FALSE(end.timedOut);
            EXPECT_EQ(Lines(end.err, "\n").size(), 1u) << end.err;
            EXPECT_NE(end.err.find(config.string()), std::string::npos) << end.err;
            EXPECT_NE(end.err.find(c.says), std::string::npos) << end.err;
        }
    }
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
        {"--once | true", {"--once"}, {}, ChildOutput::Broken, false},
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
        // No line went into the lock file, which holds where a copy listens only while it runs.
        EXPECT_EQ(ReadFile(folder / ".corvinet.lock"), "");
    }
}

// A standard stream closed at start is /dev/null to the program, so that
// neither its lock file nor log.inf takes the number and gets what is said
// or is read as input; where /dev/null cannot stand in, nothing starts.
TEST_F(ProgramTest, AClosedStandardStreamIsDevNullOrNothingStarts)
{
    const struct {
        const char* name;
        int fd;
        ChildOutput output;
        std::string input;
    } cases[] = {
        {"<&-", STDIN_FILENO, ChildOutput::Captured, ""},
        {">&-", STDOUT_FILENO, ChildOutput::Closed, "/dev/null"},
        {"2>&-", STDERR_FILENO, ChildOutput::ErrorClosed, "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetAllRecords(kStale);
        const fs::path folder = m_root / ("closed " + std::to_string(c.fd));
        fs::create_directories(folder);
        WriteConfig(folder, SimConfig());
        // log.inf cannot be written either: the line saying so goes to
        // standard error, or would go into whatever took its number.
        fs::create_directory(folder / "log.inf");
        {
            ProgramChild child(kProgram, {"--headless"}, Env(), folder.string(), c.output, c.input);
            EXPECT_TRUE(Eventually([&] { return service.Record("b.example") == kAddress; }, 15s));
            std::error_code error;
            EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(child.Pid()) + "/fd/" + std::to_string(c.fd), error),
                      "/dev/null");
            child.Signal(SIGTERM);
            const ProgramEnd end = child.Wait(5s);
            EXPECT_EQ(end.status, 0) << end.err;
        }
        EXPECT_EQ(ReadFile(folder / ".corvinet.lock"), "");

        // No /dev/null: the program says so where it still can, and ends.
        fs::remove(folder / ".corvinet.lock");
        ProgramChild child(kProgram, {"--headless"}, Env(Joined(Stalling(), {"CORVINET_NO_DEV_NULL=1"})),
                           folder.string(), c.output, c.input);
        const ProgramEnd end = child.Wait(20s);
        EXPECT_EQ(end.status, 2);
        const std::string names[] = {"standard input", "standard output", "standard error"};
        if (c.fd != STDERR_FILENO) {
            EXPECT_EQ(end.err,
                      "corvinet: cannot open /dev/null in place of the closed " + names[c.fd]
                          + ": Permission denied\n");
        }
        EXPECT_EQ(end.out, "");
        EXPECT_FALSE(fs::exists(folder / ".corvinet.lock"));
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

TEST_F(ProgramTest, DryRunPrintsEachZoneAndWhetherItWouldChangeAndChangesNothing)
{
    service.SetZone("b.example", kAddress);
    WriteConfig(m_work, SimConfig());
    const std::string config = ReadFile(m_work / "config.ini");

    const ProgramEnd end = Run({"--dry-run"});
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_EQ(end.out, "a.example 192.0.2.1 would change to 203.0.113.7\nb.example 203.0.113.7 unchanged\n");
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(RequestLines(),
              (std::vector<std::string>{kCheckRequest, "GET /logon.php?user=demo&pwd=demo-password HTTP/1.1",
                                        Read("a.example"), Read("b.example")}));
    EXPECT_EQ(service.Record("a.example"), kStale);
    EXPECT_EQ(ReadFile(m_work / "config.ini"), config);
    EXPECT_FALSE(fs::exists(m_work / "log.inf"));
}

TEST_F(ProgramTest, DryRunEndsWithStatus1WhenAnythingFailedOr2WhenASettingCannotServeAndSaysWhatOnStandardError)
{
    sim::RefusingPort refusing;
    const std::string unusable = "corvinet: config.ini cannot be used as it is; nothing was asked";
    const std::string sealedElsewhere = "cv1:" + std::string(56, 'A');
    const struct {
        const char* name;
        std::function<void(Config&)> setup;
        std::string out;
        std::vector<std::string> said; // on standard error, in this order, each once
        int status = 1;
    } cases[] = {
        {"check site down",
         [&](Config& config) { config.checkHost = refusing.HostPort(); },
         "",
         {"Оштибка соединения с " + refusing.HostPort(), "corvinet: no check site gave a usable address"}},
        {"refused logon",
         [&](Config&) { service.SetRefuseLogon(true); },
         "",
         {"demo , ошибка авторизации", "corvinet: the logon to the service failed"}},
        {"zone not read",
         [&](Config&) { service.SetZoneFault("b.example", sim::ZoneFault::Unreadable); },
         "a.example 192.0.2.1 would change to 203.0.113.7\nb.example not read\n",
         {"b.example Ошибка получения IP", "corvinet: 1 of 2 zones could not be read"}},
        // Nothing is asked: the configuration has to be mended first.
        {"a password the key cannot open",
         [&](Config& config) { config.password = sealedElsewhere; },
         "",
         {"Ошибка в настройке pwd", unusable},
         2},
        {"no service site",
         [&](Config& config) { config.serviceHost = ""; },
         "",
         {"Ошибка в настройке service_host", unusable},
         2},
        {"every check site refused",
         [&](Config& config) { config.checkHost = "bad/x, ftp://" + server.HostPort(); },
         "",
         {"Ошибка в настройке check_host", unusable},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetRefuseLogon(false);
        service.SetZoneFault("b.example", sim::ZoneFault::None);
        Config config = SimConfig();
        c.setup(config);
        WriteConfig(m_work, config);

        server.ClearRequests();
        const ProgramEnd end = Run({"--dry-run"});
        EXPECT_EQ(end.status, c.status) << end.err;
        EXPECT_EQ(end.out, c.out);
        std::size_t at = 0;
        for (const std::string& said : c.said) {
            at = end.err.find(said, at);
            EXPECT_NE(at, std::string::npos) << said << " in " << end.err;
            EXPECT_EQ(end.err.find(said, at + 1), std::string::npos) << said << " twice in " << end.err;
        }
        if (c.status == 2) {
            EXPECT_EQ(end.err.find("logon"), std::string::npos) << end.err;
            EXPECT_TRUE(server.Requests().empty());
        }
        EXPECT_FALSE(fs::exists(m_work / "log.inf"));
    }
    EXPECT_EQ(service.Record("a.example"), kStale);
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
        {{"--dry-run"}, {}},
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

// The lock file lies in the working folder, which root may run a copy in
// while another user owns it: only a regular file with one name, the
// caller's or the folder owner's, is taken; anything else ends the start
// with status 2 and its name, and nothing is written through it.
TEST_F(ProgramTest, SomethingElseAtTheLockFilesNameEndsTheStartWithStatus2AndIsLeftAsItWas)
{
    const bool root = ::geteuid() == 0;
    const uid_t owner = 65534;
    const uid_t third = 61234;
    if (root) {
        ASSERT_EQ(::chown(m_work.c_str(), owner, owner), 0);
    }
    WriteConfig(m_work, SimConfig());
    const fs::path lock = m_work / ".corvinet.lock";
    const fs::path victim = m_root / "victim";
    const auto file = [&lock](uid_t of) {
        WriteFile(lock, "");
        return ::chown(lock.c_str(), of, of);
    };
    const struct {
        const char* name;
        bool needsRoot;
        std::function<int()> plant;
        std::string reason; // empty when the start goes on
    } cases[] = {
        {"a pipe", false, [&] { return ::mkfifo(lock.c_str(), 0666); },
         "it is a pipe, a socket or a device, not a regular file"},
        {"a hard link", false, [&] { return ::link(victim.c_str(), lock.c_str()); },
         "it has more than one name (a hard link)"},
        {"a symbolic link", false, [&] { return ::symlink(victim.c_str(), lock.c_str()); },
         "it is a symbolic link, which is not followed there"},
        {"a third user's file", true, [&] { return file(third); }, "it belongs to another user"},
        {"the folder owner's file", true, [&] { return file(owner); }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !root)
            continue;
        fs::remove(victim);
        WriteFile(victim, "root's own\n");
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        std::error_code ignored;
        fs::remove(lock, ignored);
        ASSERT_EQ(c.plant(), 0);
        struct stat planted {};
        ASSERT_EQ(::lstat(lock.c_str(), &planted), 0);

        const ProgramEnd end = RunProgram(kProgram, {"--once"}, Env(), m_work.string(), 30s);
        EXPECT_FALSE(end.timedOut);
        if (c.reason.empty()) {
            EXPECT_EQ(end.status, 0) << end.err;
        } else {
            EXPECT_EQ(end.status, 2);
            EXPECT_EQ(end.err,
                      "corvinet: cannot use the lock file " + lock.string() + ": " + c.reason + "; nothing started\n");
        }
        struct stat after {};
        ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(after.st_uid, planted.st_uid);
        EXPECT_EQ(ReadFile(victim), "root's own\n");
        struct stat info {};
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(info.st_uid, ::geteuid());
    }
}

// Two real starts of the window in one folder: the second reaches the first
// one's window, which answers once it is in front; a first copy that cannot
// answer (stopped here) leaves the second to say so itself, and end. The
// two meet in the user's runtime folder where it is the user's alone, and
// on an abstract socket otherwise.
TEST_F(ProgramTest, ASecondWindowStartBringsTheFirstWindowForward)
{
    WriteConfig(m_work, SimConfig());
    const fs::path open = m_root / "open-run";
    fs::create_directories(open);
    fs::permissions(open,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                        | fs::perms::others_exec);
    const struct {
        const char* name;
        std::vector<std::string> env;
        bool socketFile; // the socket is a file in the runtime folder
    } cases[] = {
        {"a runtime folder of the user's alone", Offscreen(), true},
        {"no runtime folder", Joined(Offscreen(), {"XDG_RUNTIME_DIR"}), false},
        {"a runtime folder others may enter", Joined(Offscreen(), {"XDG_RUNTIME_DIR=" + open.string()}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = Start({}, c.env);
        ASSERT_TRUE(first->WaitForOutput("IP b.example изменен", 10s)) << first->Out();
        EXPECT_EQ(fs::is_empty(m_root / "run"), !c.socketFile);
        EXPECT_TRUE(fs::is_empty(open));

        ProgramEnd end = Run({}, c.env);
        EXPECT_EQ(end.status, 3) << end.err;
        EXPECT_LT(end.seconds, 3.0);
        EXPECT_NE(end.err.find("corvinet: its window was brought forward"), std::string::npos) << end.err;

        first->Signal(SIGSTOP);
        end = Run({}, c.env);
        first->Signal(SIGCONT);
        EXPECT_EQ(end.status, 3) << end.err;
        EXPECT_LT(end.seconds, 10.0) << "the wait for an answer has its end";
        EXPECT_EQ(end.err.find("brought forward"), std::string::npos) << end.err;
        EXPECT_NE(end.err.find("corvinet: another copy is already running in " + m_work.string()), std::string::npos)
            << end.err;

        first->Signal(SIGTERM);
        EXPECT_EQ(first->Wait(3s).status, 0);
        EXPECT_TRUE(fs::is_empty(m_root / "run")) << "the socket went with the window";
        service.SetAllRecords(kStale);
    }
}

// log.inf that no one can write (a folder in its place stops root too): the
// run goes on, each front-end says so once in its own way, and the entries
// still reach standard output.
TEST_F(ProgramTest, ALogInfThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn)
{
    WriteConfig(m_work, SimConfig());
    fs::create_directory(m_work / "log.inf");
    const std::string stderrLine
        = "corvinet: cannot write log.inf in the working folder; the entries go on to standard output only\n";
    const std::string windowEntry = "Ошибка записи файла log.inf";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool ends; // ends by itself; the others are sent SIGTERM
        const std::string& said;
        bool onStderr;
    } cases[] = {
        {"--once", {"--once"}, {}, true, stderrLine, true},
        {"headless", {"--headless"}, {}, false, stderrLine, true},
        {"window", {}, Offscreen(), false, windowEntry, false},
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
        ProgramEnd end;
        if (c.ends) {
            end = Run(c.args, c.env);
        } else {
            const auto child = Start(c.args, c.env);
            EXPECT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out();
            // The window's entry joins the log behind the tick that met the failure.
            EXPECT_TRUE(c.onStderr ? child->WaitForError(c.said, 10s) : child->WaitForOutput(c.said, 10s));
            child->Signal(SIGTERM);
            end = child->Wait(3s);
        }
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_EQ(service.Record("b.example"), kAddress);
        EXPECT_NE(end.out.find("IP a.example изменен"), std::string::npos) << end.out;
        EXPECT_EQ(count(c.onStderr ? end.err : end.out, c.said), 1u) << end.err << end.out;
        EXPECT_TRUE(fs::is_directory(m_work / "log.inf"));
    }
}

TEST_F(ProgramTest, AReadOnlyFolderDoesNotStopAStart)
{
    const ProgramEnd end = RunProgram(kUnshare, InReadOnlyFolder({"--once"}), Env(), m_root.string());
    if (end.err.find("unshare:") != std::string::npos || end.err.find("mount:") != std::string::npos)
        GTEST_SKIP() << "no private read-only mount here: " << end.err;
    EXPECT_EQ(end.status, 0) << end.err;
    EXPECT_NE(end.err.find("a second copy in this folder would not be stopped"), std::string::npos) << end.err;
    EXPECT_NE(end.out.find("IP b.example изменен"), std::string::npos) << end.out;
}

TEST_F(ProgramTest, EndingSignalsEndWithin1sWithStatus0WhateverARequestIsDoing)
{
    const std::string logon = "GET /logon.php?user=demo&pwd=demo-password HTTP/1.1";
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool window;
        std::vector<int> signals; // each ends the program so
    } modes[] = {
        // SIGHUP reads config.ini again there.
        {"headless", {"--headless"}, {}, false, {SIGTERM, SIGINT}},
        // Not put away first either, which would add an entry of its own.
        // SIGHUP: the terminal it was started from closed.
        {"window", {}, Offscreen(), true, {SIGTERM, SIGINT, SIGHUP}},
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
            for (const int signal : mode.signals) {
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
                    ASSERT_TRUE(Eventually([&] { return SawRequest(run.waitForRequest); }, 10s)) << child->Wait(0s).err;
                } else {
                    ASSERT_TRUE(child->WaitForError(run.waitForError, 10s)) << child->Err();
                }
                if (run.checkedFirst)
                    std::this_thread::sleep_for(100ms);
                child->Signal(signal);
                const ProgramEnd end = child->Wait(5s);
                // The server's threads are few: the logon the child left goes.
                server.EndStalledRequests();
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

// A journal that stopped reading takes neither standard output nor standard
// error: what the service says on either (every entry, log.inf that cannot
// be written, a reload that failed) never holds up its work or its end.
TEST_F(ProgramTest, AServiceWhoseOutputAndErrorsStallWorksOnAndEndsOnTime)
{
    for (const bool readOnly : {false, true}) {
        // A read-only folder has the start say first that the folder cannot be locked.
        SCOPED_TRACE(readOnly ? "a read-only folder" : "log.inf a folder");
        service.SetAllRecords(kStale);
        check.SetAddress(kAddress);
        std::unique_ptr<ProgramChild> child;
        if (readOnly) {
            if (RunProgram(kUnshare, InReadOnlyFolder({"--version"}), Env(), m_root.string()).status != 0) {
                std::cout << "[  SKIPPED ] a read-only folder: no private read-only mount here\n";
                continue;
            }
            child = std::make_unique<ProgramChild>(kUnshare, InReadOnlyFolder({"--headless"}), Env(), m_root.string(),
                                                   ChildOutput::BothUnread);
        } else {
            WriteConfig(m_work, SimConfig());
            fs::create_directory(m_work / "log.inf");
            child = Start({"--headless"}, {}, {}, ChildOutput::BothUnread);
        }
        EXPECT_TRUE(Eventually([&] { return service.Record("b.example") == kAddress; }, 10s));

        // A reload checks at once, also one without config.ini, with the settings in force.
        check.SetAddress("203.0.113.8");
        if (!readOnly)
            fs::remove(m_work / "config.ini");
        child->Signal(SIGHUP);
        EXPECT_TRUE(Eventually([&] { return service.Record("b.example") == "203.0.113.8"; }, 10s));

        child->Signal(SIGTERM);
        const ProgramEnd end = child->Wait(5s);
        EXPECT_EQ(end.status, 0);
        EXPECT_LT(end.seconds, 1.0);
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
    EXPECT_TRUE(child->WaitForError("corvinet: no settings file at " + (m_work / "config.ini").string() + ";", 3s))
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

// Settings from the command line, as a server's administrator writes them.
class SetTest : public ProgramTest {
protected:
    std::string Show() const
    {
        const ProgramEnd end = Run({"--show"});
        EXPECT_EQ(end.status, 0) << end.err;
        return end.out;
    }
    ProgramEnd RunWithInput(const std::vector<std::string>& args, const std::string& input) const
    {
        const fs::path file = m_root / "stdin";
        WriteFile(file, input);
        return RunProgram(kProgram, args, Env(), m_work.string(), std::chrono::seconds(20), ChildOutput::Captured,
                          file.string());
    }
};

TEST_F(SetTest, EverySettingIsWrittenIntoAFileMadeAsTheWindowSavesOne)
{
    const ProgramEnd set = Run({"--set", "user=Иван", "check_t=5", "notyfy_t=-3", "hide=1", "log_size=64",
                                "zones=a.example,b.example", "check_host=https://ip.example:8443",
                                "service_host=dns.example.net:81", "watch=0", "router=192.168.1.1"});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out + set.err, "");
    EXPECT_EQ(ReadFile(m_work / "config.ini"),
              "<user>\xC8\xE2\xE0\xED</user>\r\n<pwd></pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>-3</notyfy_t>\r\n"
              "<hide>1</hide>\r\n<log_size>64</log_size>\r\n<zone0>a.example</zone0>\r\n<zone1>b.example</zone1>\r\n"
              "<check_host>https://ip.example:8443</check_host>\r\n<service_host>dns.example.net:81</service_host>\r\n"
              "<watch>0</watch>\r\n<router>192.168.1.1</router>");
    EXPECT_EQ(fs::status(m_work / "config.ini").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Show(),
              "user=Иван\npwd=(none)\ncheck_t=5\nnotyfy_t=-3\nhide=1\nlog_size=64\n"
              "zones=a.example,b.example\ncheck_host=https://ip.example:8443\n"
              "service_host=dns.example.net:81\nwatch=0\nrouter=192.168.1.1\n");

    // A new file holds the window's empty form, but for check_t: a service
    // set up with --set alone checks every 10 minutes.
    const fs::path other = m_root / "other";
    fs::create_directories(other);
    ASSERT_EQ(Run({"--dir", other.string(), "--set", "user=me"}).status, 0);
    EXPECT_EQ(ReadFile(other / "config.ini"),
              "<user>me</user>\r\n<pwd></pwd>\r\n<check_t>10</check_t>\r\n"
              "<notyfy_t>0</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>0</log_size>");
    EXPECT_EQ(Run({"--dir", other.string(), "--show"}).out,
              "user=me\npwd=(none)\ncheck_t=10\nnotyfy_t=0\nhide=0\nlog_size=0\nzones=\n"
              "check_host=checkip.dyndns.org\nservice_host=\nwatch=1\nrouter=\n");
    // Unless the command sets it; and a file that is there keeps its own.
    const fs::path third = m_root / "third";
    fs::create_directories(third);
    ASSERT_EQ(Run({"--dir", third.string(), "--set", "check_t=0"}).status, 0);
    EXPECT_NE(ReadFile(third / "config.ini").find("<check_t>0</check_t>"), std::string::npos);
    ASSERT_EQ(Run({"--dir", third.string(), "--set", "user=me"}).status, 0);
    EXPECT_NE(ReadFile(third / "config.ini").find("<check_t>0</check_t>"), std::string::npos);
}

TEST_F(SetTest, EachSetChangesOnlyItsOwnValueOfAHandWrittenFile)
{
    const std::string head = "; written by hand\n<user>demo</user>\n<pwd>plain</pwd>\n<check_t>1</check_t>\n";
    const std::string middle = "<notyfy_t>5</notyfy_t>\n<hide>0</hide>\n<log_size>64</log_size>\n<extra>kept</extra>\n";
    const std::string zones = "<zone0>a.example</zone0>\n";
    WriteFile(m_work / "config.ini", head + middle + zones);
    struct Case {
        std::string set;
        std::string before; // the text the set replaces
        std::string after;
    };
    const Case cases[] = {
        {"user=админ", "<user>demo</user>", "<user>\xE0\xE4\xEC\xE8\xED</user>"},
        {"check_t=120", "<check_t>1</check_t>", "<check_t>120</check_t>"},
        {"notyfy_t=0", "<notyfy_t>5</notyfy_t>", "<notyfy_t>0</notyfy_t>"},
        {"hide=1", "<hide>0</hide>", "<hide>1</hide>"},
        {"log_size=0", "<log_size>64</log_size>", "<log_size>0</log_size>"},
        {"zones=x.example,y.example", "<zone0>a.example</zone0>\n",
         "<zone0>x.example</zone0>\n<zone1>y.example</zone1>\n"},
        {"check_host=ip.example", "<zone0>a.example</zone0>\n",
         "<zone0>a.example</zone0>\n<check_host>ip.example</check_host>"},
        {"watch=0", "<zone0>a.example</zone0>\n", "<zone0>a.example</zone0>\n<watch>0</watch>"},
        {"router=10.0.0.138", "<zone0>a.example</zone0>\n", "<zone0>a.example</zone0>\n<router>10.0.0.138</router>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        const std::string before = head + middle + zones;
        WriteFile(m_work / "config.ini", before);
        const ProgramEnd end = Run({"--set", c.set});
        ASSERT_EQ(end.status, 0) << end.err;
        std::string expected = before;
        expected.replace(expected.find(c.before), c.before.size(), c.after);
        EXPECT_EQ(ReadFile(m_work / "config.ini"), expected);
    }
}

TEST_F(SetTest, ARefusedValueNamesItsRuleAndChangesNothingOfTheWholeCommand)
{
    WriteConfig(m_work, SimConfig());
    const std::string before = ReadFile(m_work / "config.ini");
    struct Case {
        std::vector<std::string> args;
        std::string says;
        std::string unsaid = {}; // never on any output
    };
    const Case cases[] = {
        {{"--set", "check_t=5", "check_t=121"}, "check_t takes an integer between 0 and 120", "121"},
        {{"--set", "user=ok", "--set", "log_size=-1"}, "log_size takes an integer between 0 and 10000"},
        {{"--set", "hide=yes", "zones=a.example"}, "hide takes 0 or 1"},
        {{"--set", "watch=off"}, "corvinet: cannot set: watch takes 0 or 1\n"},
        {{"--set", "router=0.0.0.0"}, "router takes the router's IPv4 address"},
        {{"--set", "zones=a,,b"}, "zones takes at most 20"},
        {{"--set", "service_host=ftp://x"}, "service_host takes host, host:port"},
        {{"--set", "watch=0", "router=router.lan"}, "router takes the router's IPv4 address"},
        {{"--set", "pwd=secret"}, "--set-password"},
        {{"--set", "user"}, "TAG=VALUE"},
        // A value that config.ini would read as a tag plants nothing.
        {{"--set", "user=x<zone0>evil.example</zone0>"}, "user takes no < or >", "evil"},
        {{"--set", "zones=a.example,b<c"}, "zones takes no < or >", "b<c"},
        {{"--set", "user=x\r\nevil.example"}, "user takes one line", "evil"},
        // A password never, not even refused.
        {{"--set", "pwd=hunter2<zone0>"}, "pwd is set with --set-password", "hunter2"},
        {{"--set", "hunter2"}, "TAG=VALUE", "hunter2"},
        {{"--set", "check_host=a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10"}, "check_host takes at most 10 sites", "a10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProgramEnd end = Run(c.args);
        EXPECT_EQ(end.status, 2);
        EXPECT_NE(end.err.find(c.says), std::string::npos) << end.err;
        if (!c.unsaid.empty()) {
            EXPECT_EQ((end.out + end.err).find(c.unsaid), std::string::npos) << end.err;
        }
        EXPECT_EQ(ReadFile(m_work / "config.ini"), before);
    }
    EXPECT_EQ(Show().find("evil"), std::string::npos);
    // A hand-written file whose element holds another's tag takes no edit
    // that would change a setting not named.
    const std::string held = "<check_host>a.example <user>y</user></check_host>\r\n<check_t>1</check_t>";
    WriteFile(m_work / "config.ini", held);
    const ProgramEnd hidden = Run({"--set", "user=z"});
    EXPECT_EQ(hidden.status, 2);
    EXPECT_NE(hidden.err.find("would then read check_host otherwise than asked"), std::string::npos) << hidden.err;
    EXPECT_EQ(ReadFile(m_work / "config.ini"), held);
    // Nor is a file made for a refused command.
    const fs::path empty = m_root / "empty";
    fs::create_directories(empty);
    EXPECT_EQ(Run({"--dir", empty.string(), "--set", "check_t=500"}).status, 2);
    EXPECT_FALSE(fs::exists(empty / "config.ini"));
    // A folder in config.ini's place is said, not replaced.
    fs::create_directory(empty / "config.ini");
    const ProgramEnd folder = Run({"--dir", empty.string(), "--set", "check_t=5"});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("is a folder"), std::string::npos) << folder.err;
}

TEST_F(SetTest, ShowSaysWhatOfAListOfCheckSitesServes)
{
    const struct {
        const char* name;
        std::string checkHost;
        std::string inForce;
        std::string said; // on standard error
    } cases[] = {
        {"every site refused", "bad/x ftp://ip.example", "checkip.dyndns.org",
         "<check_host> in config.ini names no host; the default check site serves"},
        {"one site refused", "a.example bad/x", "a.example",
         "<check_host> in config.ini has sites that name no host; they are skipped"},
        {"eleven sites", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9",
         "<check_host> in config.ini lists more than 10 sites; only the first 10 are read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config = SimConfig();
        config.checkHost = c.checkHost;
        WriteConfig(m_work, config);
        const ProgramEnd end = Run({"--show"});
        EXPECT_EQ(end.status, 0);
        EXPECT_NE(end.out.find("\ncheck_host=" + c.inForce + "\n"), std::string::npos) << end.out;
        EXPECT_EQ(end.err, "corvinet: " + c.said + "\n");
    }
}

// A hand-written config.ini may hold what a terminal takes as its commands:
// --show prints each value as --status prints a copy's lines.
TEST_F(SetTest, ShowPrintsAHandWrittenValueWithoutTerminalControls)
{
    const struct {
        const char* file; // in Windows-1251
        const char* shown;
    } cases[] = {
        {"<user>\x1B]0;owned\x07me</user>", "user=?]0;owned?me\n"},
        {"<user>\x1B[2J\x1B[31mred</user>", "user=?[2J?[31mred\n"},
        {"<user>del\x7F\ttab</user>", "user=del??tab\n"},
        {"<user>two\r\nlines</user>", "user=two?lines\n"},
        {"<zone0>a.example\x1B[8m</zone0>\r\n<zone1>b.example</zone1>", "zones=a.example?[8m,b.example\n"},
        // Windows-1251's own letters in the C1 bytes' places are letters.
        {"<user>\x80\x8A\x9F</user>", "user=ЂЉџ\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        WriteFile(m_work / "config.ini", std::string("<check_t>5</check_t>\r\n") + c.file);
        const ProgramEnd end = Run({"--show"});
        EXPECT_EQ(end.status, 0) << end.err;
        EXPECT_NE(end.out.find(c.shown), std::string::npos) << end.out;
        for (const char control : {'\x07', '\x1B', '\x7F', '\t', '\r'})
            EXPECT_EQ(end.out.find(control), std::string::npos) << end.out;
        EXPECT_EQ(std::count(end.out.begin(), end.out.end(), '\n'), 11) << end.out;
    }
}

TEST_F(SetTest, RootReplacingAServicesFileKeepsItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    WriteConfig(m_work, SimConfig());
    const uid_t owner = 61234;
    ASSERT_EQ(::chown((m_work / "config.ini").c_str(), owner, owner), 0);
    ASSERT_EQ(Run({"--set", "check_t=7"}).status, 0);
    struct stat info {};
    ASSERT_EQ(::stat((m_work / "config.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, owner);
    EXPECT_NE(ReadFile(m_work / "config.ini").find("<check_t>7</check_t>"), std::string::npos);
}

// Root writing settings in a folder another user owns (a service's): that
// user's links could have root overwrite any file. Nothing is written through
// them, and each refusal names the link.
TEST_F(SetTest, AnotherUsersLinkIsNeverWrittenThroughAndIsNamed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a link that another user owns";
    const uid_t other = 61234;
    const fs::path owned = m_root / "owned";
    const fs::path outside = m_root / "outside";
    const fs::path victim = outside / "victim";
    const auto plant = [other](const fs::path& pointsAt, const fs::path& link) {
        fs::create_symlink(pointsAt, link);
        ASSERT_EQ(::lchown(link.c_str(), other, other), 0) << link;
    };
    struct Case {
        std::string name;
        std::function<void()> arrange; // in the owner's folder, after config.ini is there
        std::vector<std::string> args;
        fs::path link;
        int status;
    };
    const Case cases[] = {
        {"--set through config.ini",
         [&] {
             fs::remove(owned / "config.ini");
             plant(victim, owned / "config.ini");
         },
         {"--set", "check_t=5"},
         owned / "config.ini",
         1},
        {"--set-password through config.ini",
         [&] {
             fs::remove(owned / "config.ini");
             plant(victim, owned / "config.ini");
         },
         {"--set-password"},
         owned / "config.ini",
         1},
        {"--set through the second link of a chain",
         [&] {
             fs::remove(owned / "config.ini");
             fs::create_symlink("hop.ini", owned / "config.ini");
             plant(victim, owned / "hop.ini");
         },
         {"--set", "check_t=5"},
         owned / "hop.ini",
         1},
        {"--set-password through the key's folder",
         [&] { plant(outside, owned / "xdg" / "corvinet"); },
         {"--set-password"},
         owned / "xdg" / "corvinet",
         1},
        {"--autostart on through its folder",
         [&] { plant(outside, owned / "xdg" / "autostart"); },
         {"--autostart", "on"},
         owned / "xdg" / "autostart",
         1},
        {"--dir through a link",
         [&] { plant(outside, owned / "inner"); },
         {"--dir", (owned / "inner").string(), "--set", "check_t=5"},
         owned / "inner",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(owned, ignored);
        fs::remove_all(outside, ignored);
        fs::create_directories(owned / "xdg");
        fs::create_directories(outside);
        WriteFile(victim, "root's own\n");
        fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        WriteConfig(owned, SimConfig());
        ASSERT_EQ(::chown((owned / "config.ini").c_str(), other, other), 0);
        ASSERT_EQ(::chown((owned / "xdg").c_str(), other, other), 0);
        ASSERT_EQ(::chown(owned.c_str(), other, other), 0);
        c.arrange();
        const std::string before = ReadFile(owned / "config.ini");

        const fs::path input = m_root / "password";
        WriteFile(input, "secret\n");
        // The key and the autostart entry under the owner's folder, as the units keep them.
        std::vector<std::string> env = Env();
        std::erase_if(env, [](const std::string& entry) { return entry.starts_with("XDG_CONFIG_HOME="); });
        env.push_back("XDG_CONFIG_HOME=" + (owned / "xdg").string());
        const ProgramEnd end
            = RunProgram(kProgram, c.args, env, owned.string(), 20s, ChildOutput::Captured, input.string());
        EXPECT_EQ(end.status, c.status) << end.err;
        EXPECT_NE(end.err.find("the link " + c.link.string() + " belongs to another user and is not followed"),
                  std::string::npos)
            << end.err;
        EXPECT_EQ(ReadFile(victim), "root's own\n");
        EXPECT_EQ(fs::status(victim).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
        EXPECT_EQ(ReadFile(owned / "config.ini"), before);
        EXPECT_FALSE(fs::exists(owned / "config.ini.tmp"));
    }
}

// Root writing in a folder its owner may fill: whatever that owner puts at
// the temporary file's name or the key's is never written, truncated or
// given away through, and never waited on. The temporary name is cleared
// and the file made new; the key is refused with the reason.
TEST_F(SetTest, WhatTheFoldersOwnerPutsAtATemporaryOrKeyNameIsNeverWrittenThroughNorWaitedOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the folder must be another user's and its files root's, which needs root";
    const uid_t owner = 65534;
    const fs::path owned = m_root / "owned";
    const fs::path key = owned / "xdg" / "corvinet" / "password.key";
    const fs::path victim = m_root / "victim";
    const struct {
        const char* name;
        fs::path at;
        std::function<int(const fs::path&)> plant;
        std::vector<std::string> args;
        int status;
        std::string said; // on standard error
    } cases[] = {
        {"a hard link at config.ini.tmp",
         owned / "config.ini.tmp",
         [&](const fs::path& at) { return ::link(victim.c_str(), at.c_str()); },
         {"--set", "check_t=5"},
         0,
         ""},
        {"a pipe at config.ini.tmp",
         owned / "config.ini.tmp",
         [](const fs::path& at) { return ::mkfifo(at.c_str(), 0666); },
         {"--set", "check_t=5"},
         0,
         ""},
        {"a symbolic link at config.ini.tmp",
         owned / "config.ini.tmp",
         [&](const fs::path& at) {
             return ::symlink(victim.c_str(), at.c_str()) == 0 ? ::lchown(at.c_str(), owner, owner) : -1;
         },
         {"--set", "check_t=5"},
         0,
         ""},
        {"a pipe at password.key",
         key,
         [](const fs::path& at) { return ::mkfifo(at.c_str(), 0666); },
         {"--set-password"},
         1,
         "corvinet: cannot read or make the password key " + key.string()
             + ": it is a pipe, a socket or a device, not a regular file; nothing changed\n"},
        {"a hard link at password.key",
         key,
         [&](const fs::path& at) { return ::link(victim.c_str(), at.c_str()); },
         {"--set-password"},
         1,
         "corvinet: cannot read or make the password key " + key.string()
             + ": it has more than one name (a hard link); nothing changed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(owned, ignored);
        fs::create_directories(key.parent_path());
        WriteConfig(owned, SimConfig());
        for (const fs::path& path : {owned / "config.ini", owned / "xdg", key.parent_path(), owned})
            ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
        WriteFile(victim, "root's own\n");
        ASSERT_EQ(::chown(victim.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(victim.c_str(), 0640), 0);
        ASSERT_EQ(c.plant(c.at), 0);
        const std::string before = ReadFile(owned / "config.ini");

        const fs::path input = m_root / "password";
        WriteFile(input, "secret\n");
        std::vector<std::string> env = Env({"XDG_CONFIG_HOME=" + (owned / "xdg").string()});
        const ProgramEnd end
            = RunProgram(kProgram, c.args, env, owned.string(), 30s, ChildOutput::Captured, input.string());
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.status, c.status) << end.err;
        EXPECT_EQ(end.err, c.said);

        EXPECT_EQ(ReadFile(victim), "root's own\n");
        struct stat info {};
        ASSERT_EQ(::stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        if (c.status == 0) {
            EXPECT_NE(ReadFile(owned / "config.ini").find("<check_t>5</check_t>"), std::string::npos);
            ASSERT_EQ(::stat((owned / "config.ini").c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, owner);
            EXPECT_FALSE(fs::exists(fs::symlink_status(owned / "config.ini.tmp")));
        } else {
            EXPECT_EQ(ReadFile(owned / "config.ini"), before);
        }
    }
}

// Two --set runs at once, each of its own tag, many times over: a run that
// ends with 0 has its value in the file, one that does not says why, and the
// file is always whole.
TEST_F(SetTest, ConcurrentSetsEachKeepTheirValueOrSayWhyTheyDidNot)
{
    const auto readValues = [this] {
        std::string bytes;
        EXPECT_EQ(ReadConfigFile((m_work / "config.ini").string(), bytes).status, ConfigReadStatus::Ok);
        return ParseConfigText(ConfigTextFromFile(bytes));
    };
    int written = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        WriteConfig(m_work, SimConfig());
        // Every other round each run dwells before its rename, so that the
        // two surely overlap; the others race as they come.
        const std::vector<std::string> extra
            = round % 2 == 0 ? Joined(Stalling(), {"CORVINET_SLOW_RENAME=1"}) : std::vector<std::string>{};
        const std::string user = "user" + std::to_string(round);
        const std::string zone = "z" + std::to_string(round) + ".example";
        ProgramChild setUser(kProgram, {"--set", "user=" + user}, Env(extra), m_work.string());
        ProgramChild setZones(kProgram, {"--set", "zones=" + zone}, Env(extra), m_work.string());
        const ProgramEnd userEnd = setUser.Wait(20s);
        const ProgramEnd zonesEnd = setZones.Wait(20s);

        const ConfigValues values = readValues();
        EXPECT_EQ(values.checkMinutes, 1);
        EXPECT_EQ(values.logSizeKb, 64);
        EXPECT_EQ(values.serviceHost, Text(server.HostPort()));
        for (const auto& [end, kept] : {std::pair{&userEnd, values.user == Text(user)},
                                        std::pair{&zonesEnd, values.zones == std::vector<Text>{Text(zone)}}}) {
            if (end->status == 0) {
                ++written;
                EXPECT_TRUE(kept) << ReadFile(m_work / "config.ini");
            } else {
                // Waiting out the other is the only reason to fail here.
                EXPECT_EQ(end->status, 1);
                EXPECT_NE(end->err.find("another program kept it busy"), std::string::npos) << end->err;
            }
        }
        EXPECT_FALSE(fs::exists(m_work / "config.ini.tmp"));
    }
    EXPECT_GT(written, 0);

    // A writer that keeps the folder's lock: waited for, then said, and
    // nothing changed.
    WriteConfig(m_work, SimConfig());
    const std::string before = ReadFile(m_work / "config.ini");
    const int lock = ::open(m_work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const ProgramEnd busy = Run({"--set", "check_t=5"});
    ::close(lock);
    EXPECT_EQ(busy.status, 1);
    EXPECT_GE(busy.seconds, 4.5);
    EXPECT_NE(busy.err.find("cannot write " + (m_work / "config.ini").string()
                            + ": another program kept it busy for 5 s; it is as it was"),
              std::string::npos)
        << busy.err;
    EXPECT_EQ(ReadFile(m_work / "config.ini"), before);
}

TEST_F(SetTest, ThePasswordFromStandardInputIsSealedOpenedByTheUpdaterAndShownNowhere)
{
    Config config = SimConfig();
    WriteConfig(m_work, config);
    const std::string password = "demo-password";
    const ProgramEnd set = RunWithInput({"--set-password"}, password + "\n");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "");
    // Where the key went, which must go along with config.ini.
    EXPECT_EQ(set.err,
              "corvinet: the password is stored protected with the key "
                  + (m_root / "xdg" / "corvinet" / "password.key").string() + "\n");
    const std::string stored = ReadFile(m_work / "config.ini");
    EXPECT_EQ(stored.find(password), std::string::npos);
    EXPECT_NE(stored.find("<pwd>cv1:"), std::string::npos) << stored;
    EXPECT_TRUE(fs::exists(m_root / "xdg" / "corvinet" / "password.key"));
    EXPECT_NE(Show().find("\npwd=(protected)\n"), std::string::npos);

    const ProgramEnd once = Run({"--once"});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ((once.out + once.err + ReadFile(m_work / "log.inf")).find(password), std::string::npos);

    // Nothing typed is no password; a plain one shows as such.
    EXPECT_EQ(RunWithInput({"--set-password"}, "\n").status, 2);
    EXPECT_EQ(ReadFile(m_work / "config.ini"), stored);
    WriteConfig(m_work, config);
    EXPECT_NE(Show().find("\npwd=(plain)\n"), std::string::npos);
}

TEST_F(SetTest, ASignalAtThePasswordPromptLeavesTheTerminalAsItWas)
{
    WriteConfig(m_work, SimConfig());
    const std::string before = ReadFile(m_work / "config.ini");
    const struct {
        const char* name;
        int signal;
        bool typed; // Ctrl-C on the terminal, not a kill
    } cases[] = {
        {"Ctrl-C", SIGINT, true},
        {"SIGTERM", SIGTERM, false},
        {"SIGHUP", SIGHUP, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "needs a terminal, and openpty failed: " << std::strerror(errno)
                         << " (no /dev/pts mounted here?)";
        for (const int fd : {master, slave})
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        termios found{};
        ASSERT_EQ(::tcgetattr(slave, &found), 0);
        ASSERT_NE(found.c_lflag & ECHO, 0u);

        // A session of its own whose terminal the pty is, with every signal
        // at its default, as a login shell starts a command.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigset_t all;
        ::sigemptyset(&none);
        ::sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, ::ptsname(master), O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addchdir_np(&actions, m_work.c_str());
        std::vector<std::string> env = Env();
        std::vector<char*> envp;
        for (std::string& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = kProgram;
        std::string option = "--set-password";
        char* argv[] = {program.data(), option.data(), nullptr};
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, kProgram, &actions, &attributes, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0);

        // The echo goes once the prompt waits for the password.
        const bool prompting = Eventually(
            [&] {
                termios now{};
                return ::tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO) == 0;
            },
            20s);
        EXPECT_TRUE(prompting);
        if (c.typed)
            EXPECT_EQ(::write(master, "\x03", 1), 1);
        else
            ::kill(pid, c.signal);
        int raw = 0;
        const bool ended = Eventually([&] { return ::waitpid(pid, &raw, WNOHANG) == pid; }, 20s);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &raw, 0);
        }
        EXPECT_TRUE(ended);
        // Ended by the signal, as a caller expects it to be.
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal) << raw;

        termios after{};
        ASSERT_EQ(::tcgetattr(slave, &after), 0);
        EXPECT_EQ(after.c_lflag, found.c_lflag);
        EXPECT_EQ(ReadFile(m_work / "config.ini"), before);
        ::close(master);
        ::close(slave);
    }
}

TEST_F(SetTest, AKillAtAnyMomentLeavesTheOldFileOrTheNewOne)
{
    WriteConfig(m_work, SimConfig());
    const std::string before = ReadFile(m_work / "config.ini");
    const std::string after = [&] {
        const fs::path copy = m_root / "copy";
        fs::create_directories(copy);
        WriteConfig(copy, SimConfig());
        EXPECT_EQ(Run({"--dir", copy.string(), "--set", "user=other", "zones=c.example"}).status, 0);
        return ReadFile(copy / "config.ini");
    }();
    ASSERT_NE(before, after);
    for (int round = 0; round < 40; ++round) {
        WriteConfig(m_work, SimConfig());
        ProgramChild child(kProgram, {"--set", "user=other", "zones=c.example"}, Env(), m_work.string());
        std::this_thread::sleep_for(std::chrono::microseconds(round * 150));
        child.Signal(SIGKILL);
        child.Wait(5s);
        const std::string now = ReadFile(m_work / "config.ini");
        ASSERT_TRUE(now == before || now == after) << "round " << round << ": " << now;
    }
    // A temporary file a kill left behind is taken over by the next --set.
    ASSERT_EQ(Run({"--set", "user=other", "zones=c.example"}).status, 0);
    EXPECT_EQ(ReadFile(m_work / "config.ini"), after);
    EXPECT_FALSE(fs::exists(m_work / "config.ini.tmp"));
}

} // namespace

namespace {

// The service as systemd runs it: standard output and error read by the
// journal, and the state told to the notify socket.
class SystemdTest : public ProgramTest {
protected:
    // The program started through a shell that sets JOURNAL_STREAM to its own
    // standard output (or error, fd 2), as systemd does for a service's journal stream.
    std::unique_ptr<ProgramChild> StartIntoJournal(const std::vector<std::string>& args,
                                                   const std::string& journalStream)
    {
        std::string command = "JOURNAL_STREAM=" + journalStream + " exec \"$0\"";
        for (const std::string& arg : args)
            command += " " + arg;
        return std::make_unique<ProgramChild>("/bin/sh", std::vector<std::string>{"-c", command, kProgram}, Env(),
                                              m_work.string());
    }
    ProgramEnd RunIntoJournal(const std::string& mode, const std::string& journalStream = kStdoutStream)
    {
        return StartIntoJournal({mode}, journalStream)->Wait(20s);
    }
    static constexpr const char* kStdoutStream = "$(stat -L -c %d:%i /proc/$$/fd/1)";
    static constexpr const char* kStderrStream = "$(stat -L -c %d:%i /proc/$$/fd/2)";
};

// The notify socket as systemd listens on it.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path - 1));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~NotifySocket() { ::close(m_fd); }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // Whether a message holding wanted came, waiting at most limit; what came
    // before it is read too.
    bool Receive(const std::string& wanted, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (const std::string& message : m_messages) {
                if (message.find(wanted) != std::string::npos)
                    return true;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd wait{m_fd, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0))) <= 0)
                return false;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0)
                m_messages.emplace_back(buffer, static_cast<std::size_t>(n));
        }
    }
    const std::vector<std::string>& Messages() const { return m_messages; }

private:
    int m_fd;
    std::vector<std::string> m_messages;
};

TEST_F(SystemdTest, LinesIntoTheJournalCarryTheirPriorityAndNowhereElse)
{
    Config config = SimConfig();
    config.zones = {"a.example", "gone.example"};
    WriteConfig(m_work, config);
    const ProgramEnd journal = RunIntoJournal("--once");
    EXPECT_EQ(journal.status, 1) << journal.err;
    const std::string log = AnsiToUtf8(ReadFile(m_work / "log.inf"));
    // Each line as log.inf has it, with err, notice or info in front.
    const std::vector<std::string> logLines = Lines(log, "\r\n");
    const std::vector<std::string> outLines = Lines(journal.out, "\n");
    ASSERT_EQ(outLines.size(), logLines.size()) << journal.out;
    int failures = 0;
    for (std::size_t i = 0; i < logLines.size(); ++i) {
        SCOPED_TRACE(logLines[i]);
        const std::string prefix = outLines[i].substr(0, 3);
        EXPECT_TRUE(prefix == "<3>" || prefix == "<5>" || prefix == "<6>");
        EXPECT_EQ(outLines[i].substr(3), logLines[i]);
        const bool failure = logLines[i].find("gone.example Ошибка получения IP") != std::string::npos;
        EXPECT_EQ(prefix == "<3>", failure);
        failures += failure ? 1 : 0;
    }
    EXPECT_GE(failures, 1);
    EXPECT_NE(journal.out.find("<5>"), std::string::npos);

    // A JOURNAL_STREAM that names another stream (the unit's output went
    // elsewhere and the variable was inherited) leaves the lines alone.
    service.SetAllRecords(kStale);
    const ProgramEnd elsewhere = RunIntoJournal("--once", "1:1");
    EXPECT_EQ(elsewhere.out.find('<'), std::string::npos) << elsewhere.out;
    EXPECT_NE(elsewhere.out.find("gone.example"), std::string::npos);
}

TEST_F(SystemdTest, TheServiceSaysReadyItsStatusAndStoppingToTheNotifySocket)
{
    WriteConfig(m_work, SimConfig());
    const std::string socketPath = (m_root / "notify").string();
    NotifySocket notify(socketPath);
    const auto child = Start({"--headless"}, {"NOTIFY_SOCKET=" + socketPath});
    EXPECT_TRUE(notify.Receive("READY=1", 10s));
    EXPECT_TRUE(notify.Receive(std::string("STATUS=Ваш IP: ") + kAddress, 10s));
    EXPECT_TRUE(notify.Receive("STATUS=Ваш IP: 203.0.113.7 (", 10s));
    EXPECT_TRUE(notify.Receive("; Все зоны обновлены", 10s));
    for (const std::string& message : notify.Messages())
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_FALSE(notify.Receive("STOPPING=1", 100ms));
    child->Signal(SIGTERM);
    EXPECT_TRUE(notify.Receive("STOPPING=1", 5s));
    EXPECT_EQ(child->Wait(5s).status, 0);
}

// A service whose <check_t> is 0 never checks: its status, --status and
// standard error say so, and a --set mends it with no reload by hand.
TEST_F(SystemdTest, AServiceThatNeverChecksSaysSoUntilASetMendsIt)
{
    Config config = SimConfig();
    config.checkMinutes = 0;
    WriteConfig(m_work, config);
    const std::string socketPath = (m_root / "notify").string();
    NotifySocket notify(socketPath);
    const auto child = Start({"--headless"}, {"NOTIFY_SOCKET=" + socketPath});
    EXPECT_TRUE(notify.Receive("STATUS=Dynamic Corvinet; Автоматическая проверка выключена", 10s));
    EXPECT_TRUE(child->WaitForError("corvinet: <check_t> is 0 in config.ini: no automatic checks until it is set, "
                                    "e.g. with corvinet --set check_t=10",
                                    10s))
        << child->Err();
    EXPECT_EQ(child->Err().find("SIGHUP"), std::string::npos) << child->Err();
    EXPECT_TRUE(Eventually(
        [&] { return Run({"--status"}).out == "Dynamic Corvinet\nАвтоматическая проверка выключена\n"; }, 10s));

    const ProgramEnd set = Run({"--set", "check_t=5"});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, "");
    EXPECT_TRUE(notify.Receive("; Все зоны обновлены", 10s));
    const ProgramEnd status = Run({"--status"});
    EXPECT_TRUE(status.out.starts_with(std::string("Ваш IP: ") + kAddress)) << status.out;
    EXPECT_EQ(status.out.find("выключена"), std::string::npos) << status.out;
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(5s).status, 0);
}

// A Type=notify unit is started once READY=1 comes: one whose settings
// cannot be read must fail to start instead.
TEST_F(SystemdTest, AServiceThatCannotReadItsSettingsNeverSaysReady)
{
    const std::string socketPath = (m_root / "notify").string();
    NotifySocket notify(socketPath);
    const struct {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"missing", [] {}},
        {"a folder", [&] { fs::create_directory(m_work / "config.ini"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(m_work / "config.ini", ignored);
        c.make();
        const ProgramEnd end = Run({"--headless"}, {"NOTIFY_SOCKET=" + socketPath});
        EXPECT_EQ(end.status, 2);
        EXPECT_NE(end.err.find((m_work / "config.ini").string()), std::string::npos) << end.err;
        // The program has ended: whatever it sent waits in the socket.
        EXPECT_FALSE(notify.Receive("READY=1", 0ms));
    }
}

// What goes wrong is said on standard error; where the journal reads it, with
// its priority, so that journalctl -p err shows a service that cannot start.
TEST_F(SystemdTest, WhatStandardErrorSaysCarriesItsPriorityIntoTheJournal)
{
    const auto withConfig = [&](int checkMinutes) {
        Config config = SimConfig();
        config.checkMinutes = checkMinutes;
        WriteConfig(m_work, config);
    };
    const struct {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> args; // words for the shell
        std::string line;              // the start of standard error
    } cases[] = {
        {"config.ini missing",
         [] {},
         {"--once"},
         "<3>corvinet: no settings file at " + (m_work / "config.ini").string()},
        {"config.ini missing, as a service", [] {}, {"--headless"}, "<3>corvinet: no settings file at "},
        {"log.inf cannot be written",
         [&] {
             withConfig(1);
             fs::create_directory(m_work / "log.inf");
         },
         {"--once"},
         "<3>corvinet: cannot write log.inf"},
        {"no automatic check", [&] { withConfig(0); }, {"--headless"}, "<4>corvinet: <check_t> is 0 in config.ini"},
        {"no working folder", [] {}, {"--headless", "--dir", "nowhere"}, "<3>corvinet: cannot work in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(m_work / "config.ini", ignored);
        fs::remove_all(m_work / "log.inf", ignored);
        c.setup();
        const auto child = StartIntoJournal(c.args, kStderrStream);
        EXPECT_TRUE(child->WaitForError("\n", 10s)) << child->Err();
        // The services run on; the others have ended.
        child->Signal(SIGTERM);
        const ProgramEnd end = child->Wait(10s);
        EXPECT_EQ(end.err.rfind(c.line, 0), 0u) << end.err;
        // Standard output is another stream: its lines carry no priority.
        EXPECT_EQ(end.out.find('<'), std::string::npos) << end.out;
    }

    // Standard error that is not the journal's stream gets the lines as they are.
    fs::remove_all(m_work / "config.ini");
    const ProgramEnd plain = RunIntoJournal("--once", kStdoutStream);
    EXPECT_EQ(plain.status, 2);
    EXPECT_EQ(plain.err.rfind("corvinet: no settings file at ", 0), 0u) << plain.err;
}

} // namespace

namespace {

// A user id no test runs as, for a service's own user.
constexpr uid_t kServiceUser = 61234;

// Who owns path, and what its mode lets others do.
struct Owned {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
};
Owned OwnerOf(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

// The system unit's folder, named by --system, with the state root (/var/lib
// to the units) pointed at a temporary folder.
class SystemFolderTest : public SetTest {
protected:
    void SetUp() override
    {
        if (!kTestHooks)
            GTEST_SKIP() << "a build without the tests' hooks takes no stand-in for the state root";
        SetTest::SetUp();
        m_state = m_root / "var-lib";
        fs::create_directories(m_state);
        fs::permissions(m_state,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec);
    }
    std::vector<std::string> StateEnv(const std::vector<std::string>& extra = {}) const
    {
        return Env(Joined({std::string(kTestStateRootVariable) + "=" + m_state.string()}, extra));
    }
    ProgramEnd RunSystem(const std::vector<std::string>& args, const std::string& input = "") const
    {
        const fs::path file = m_root / "stdin";
        WriteFile(file, input);
        return RunProgram(kProgram, args, StateEnv(), m_work.string(), 20s, ChildOutput::Captured, file.string());
    }
    // The three commands of the set-up, less the service manager's.
    void SetUpService(const std::string& flag, const std::string& password = "demo-password")
    {
        const ProgramEnd set
            = RunSystem({flag, "--set", "user=demo", "check_t=10", "log_size=64", "zones=a.example,b.example",
                         "check_host=" + server.HostPort(), "service_host=" + server.HostPort()});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out + set.err, "");
        const ProgramEnd sealed = RunSystem({flag, "--set-password"}, password + "\n");
        EXPECT_EQ(sealed.status, 0) << sealed.err;
        m_said = sealed.err;
    }
    // The unit's own ExecStart (--dir %S/corvinet[/NAME]) and Environment
    // (XDG_CONFIG_HOME) lines, with a check and a synchronisation as the
    // service's first tick makes them; as the unit's user when one is named.
    ProgramEnd RunAsTheUnit(const fs::path& work, const fs::path& configHome, std::optional<uid_t> user = {}) const
    {
        std::vector<std::string> args{"--once", "--dir", work.string()};
        std::vector<std::string> env = Env({"XDG_CONFIG_HOME=" + configHome.string(), "HOME=/"});
        if (!user)
            return RunProgram(kProgram, args, env, "/");
        const std::string id = std::to_string(*user);
        args.insert(args.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", kProgram});
        return RunProgram("/usr/bin/setpriv", args, env, "/");
    }

    fs::path m_state;
    std::string m_said; // what --set-password said
};

TEST_F(SystemFolderTest, ThreeCommandsSetUpTheUnitsFolderAndKeyAndTheServiceLogsOnWithThem)
{
    const struct {
        const char* name;
        std::string flag;
        fs::path work;
        fs::path configHome; // the unit's XDG_CONFIG_HOME
    } units[] = {
        {"corvinet.service", "--system", m_state / "corvinet", m_state},
        {"corvinet@home.service", "--system=home", m_state / "corvinet@home", m_state / "corvinet@home"},
    };
    for (const auto& unit : units) {
        SCOPED_TRACE(unit.name);
        const ProgramEnd none = RunSystem({unit.flag, "--status"});
        EXPECT_EQ(none.status, 2) << "no folder is made but to write in it";
        EXPECT_FALSE(fs::exists(unit.work));

        SetUpService(unit.flag);
        const fs::path key = unit.configHome / "corvinet" / "password.key";
        EXPECT_EQ(m_said, "corvinet: the password is stored protected with the key " + key.string() + "\n");
        // Readable by their owner alone, and nothing went to the caller's own key folder.
        EXPECT_EQ(OwnerOf(unit.work).mode, 0700u);
        EXPECT_EQ(OwnerOf(unit.work / "config.ini").mode, 0600u);
        EXPECT_EQ(OwnerOf(key.parent_path()).mode, 0700u);
        EXPECT_EQ(OwnerOf(key).mode, 0600u);
        EXPECT_FALSE(fs::exists(m_root / "xdg"));
        const ProgramEnd show = RunSystem({unit.flag, "--show"});
        EXPECT_NE(show.out.find("\npwd=(protected)\n"), std::string::npos) << show.out << show.err;

        const ProgramEnd once = RunAsTheUnit(unit.work, unit.configHome);
        EXPECT_EQ(once.status, 0) << once.out << once.err;
        EXPECT_EQ(service.Record("b.example"), kAddress);
        EXPECT_NE(LogUtf8(unit.work).find("авторизация прошла успешно"), std::string::npos);
        service.SetAllRecords(kStale);
    }
    // Side by side: neither unit's folder holds the other's.
    EXPECT_EQ(fs::canonical(m_state / "corvinet@home").parent_path(), fs::canonical(m_state));
    EXPECT_FALSE(fs::exists(m_state / "corvinet" / "home"));
}

// An earlier release kept an instance's folder inside the system unit's,
// where that unit's user could read it; the package's upgrade moves it. One
// still there is named with the way to move it, and nothing is made in its
// stead, so that the settings are neither lost nor split.
TEST_F(SystemFolderTest, AnInstancesFolderWhereAnEarlierReleaseKeptItIsNamedAndNothingIsMadeInItsStead)
{
    const fs::path state = m_state.string();
    const struct {
        const char* name;
        fs::path earlier;
        std::string move;
    } layouts[] = {
        {"before its first start", state / "corvinet" / "home",
         "mv '" + (state / "corvinet" / "home").string() + "' '" + (state / "corvinet@home").string() + "'"},
        {"after it, in private/", state / "private" / "corvinet" / "home",
         "mv '" + (state / "private" / "corvinet" / "home").string() + "' '"
             + (state / "private" / "corvinet@home").string() + "' && ln -s 'private/corvinet@home' '"
             + (state / "corvinet@home").string() + "'"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        std::error_code ignored;
        fs::remove_all(state / "corvinet", ignored);
        fs::remove_all(state / "private", ignored);
        fs::create_directories(layout.earlier);
        WriteConfig(layout.earlier, SimConfig());
        const std::string said = "corvinet: the settings of corvinet@home are still in " + layout.earlier.string()
            + ", where an earlier release kept them; move them to " + (state / "corvinet@home").string()
            + " first: " + layout.move + "\n";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--system=home", "--set", "check_t=5"}, {"--system=home", "--status"}}) {
            const ProgramEnd end = RunSystem(args);
            EXPECT_EQ(end.status, 2);
            EXPECT_EQ(end.err, said);
            EXPECT_FALSE(fs::exists(state / "corvinet@home"));
        }
        // Moved as said, the instance is found again; the plain unit is no one's to move.
        const ProgramEnd moved = RunProgram("/bin/sh", {"-c", layout.move}, StateEnv(), m_work.string());
        ASSERT_EQ(moved.status, 0) << moved.err;
        const ProgramEnd show = RunSystem({"--system=home", "--show"});
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_NE(show.out.find("check_t=1\n"), std::string::npos) << show.out;
        fs::remove_all(state / "corvinet@home", ignored);
    }
}

// Root sets the service up before its first start, when systemd then hands
// the folder and all in it to the service's user, and after it, when the
// folder is that user's already (in private/, reached through a link).
// Either way the service, as its own user, logs on with the password root
// typed last.
TEST_F(SystemFolderTest, RootsFilesInTheServicesFolderAreTheServicesUserBeforeAndAfterItsFirstStart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "gives files to another user and runs the program as that user, which needs root";
    // The service's user passes these on its way to its folder, as systemd's
    // namespace lets it pass private/.
    fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path work = m_state / "corvinet";
    const fs::path hidden = m_state / "private" / "corvinet";
    const auto firstStart = [&] {
        // What systemd does at a DynamicUser service's first start.
        fs::create_directories(m_state / "private");
        fs::rename(work, hidden);
        fs::create_directory_symlink("private/corvinet", work);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(hidden))
            ASSERT_EQ(::lchown(entry.path().c_str(), kServiceUser, kServiceUser), 0);
        ASSERT_EQ(::chown(hidden.c_str(), kServiceUser, kServiceUser), 0);
        fs::permissions(hidden, fs::perms::owner_all); // StateDirectoryMode=
    };
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "after the first start" : "before the first start");
        std::error_code ignored;
        fs::remove_all(work, ignored);
        fs::remove_all(m_state / "private", ignored);
        fs::create_directories(m_state / "private");
        fs::permissions(m_state / "private", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        if (started) {
            // A service that has run with a password written by hand, since
            // changed at the hosting service; no key yet.
            fs::create_directories(work);
            Config config = SimConfig();
            config.password = "old-password";
            WriteConfig(work, config);
            firstStart();
        }
        SetUpService("--system");
        if (!started)
            firstStart();
        for (const fs::path& file : {hidden, hidden / "config.ini", hidden / "password.key"}) {
            SCOPED_TRACE(file.string());
            const Owned owned = OwnerOf(file);
            EXPECT_EQ(owned.uid, kServiceUser);
            EXPECT_EQ(owned.gid, kServiceUser);
            EXPECT_EQ(owned.mode & 077, 0u) << "no one else's";
        }
        const ProgramEnd once = RunAsTheUnit(work, m_state, kServiceUser);
        EXPECT_EQ(once.status, 0) << once.out << once.err;
        EXPECT_EQ(service.Record("a.example"), kAddress);
        EXPECT_EQ(OwnerOf(hidden / "log.inf").uid, kServiceUser);
        service.SetAllRecords(kStale);
    }
}

TEST_F(SystemFolderTest, TheStandInForTheStateRootIsTakenOnlyWhereNoOneElseCouldHaveMadeIt)
{
    const fs::path open = m_root / "open";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::all);
    fs::create_directory_symlink(m_state, m_root / "link");
    struct Case {
        std::string name;
        std::string value;
        std::string why;
    };
    std::vector<Case> cases = {
        {"a relative path", "var-lib", "it is no absolute path"},
        {"nothing there", (m_root / "missing").string(), "it names no folder"},
        {"a link", (m_root / "link").string(), "it names no folder"},
        {"a folder others may write", open.string(), "others may write the folder"},
    };
    if (::geteuid() == 0) {
        const fs::path others = m_root / "others";
        fs::create_directories(others);
        ASSERT_EQ(::chown(others.c_str(), kServiceUser, kServiceUser), 0);
        cases.push_back({"another user's folder", others.string(), "the folder is another user's"});
    }
    const bool systemFolderThere = fs::exists("/var/lib/corvinet");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramEnd end = RunProgram(kProgram, {"--system", "--set", "check_t=5"},
                                          Env({std::string(kTestStateRootVariable) + "=" + c.value}), m_work.string());
        EXPECT_EQ(end.status, 2);
        EXPECT_EQ(end.err, std::string("corvinet: ") + kTestStateRootVariable + " is not taken: " + c.why + "\n");
        EXPECT_EQ(fs::exists("/var/lib/corvinet"), systemFolderThere) << "the real one is left alone";
    }
}

TEST(SystemInstanceName, IsOneSystemdTakesAndNamesNoOtherFolder)
{
    const struct {
        std::string name;
        bool taken;
    } cases[] = {
        {"home", true},
        {"Home-2_b.example:443", true},
        {"my\\x2dhome", true},
        {"a@b", true},
        {std::string(238, 'n'), true},
        {std::string(239, 'n'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../etc", false},
        {"a b", false},
        {"ä", false},
        {"a\nb", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!SystemInstanceProblem(c.name), c.taken);
    }
    const SystemFolder plain = SystemFolderFor("/var/lib", "");
    EXPECT_EQ(plain.work, "/var/lib/corvinet");
    EXPECT_EQ(plain.configHome, "/var/lib");
    const SystemFolder instance = SystemFolderFor("/var/lib", "home");
    EXPECT_EQ(instance.work, "/var/lib/corvinet@home");
    EXPECT_EQ(instance.configHome, "/var/lib/corvinet@home");
}

// A copy running in a folder, and the commands that reach it there.
class RunningCopyTest : public SetTest {
protected:
    // The copy's runtime folder and key folder are its user's own.
    struct Copy {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::optional<uid_t> user; // another user runs it
    };
    std::vector<Copy> Copies() const
    {
        std::vector<Copy> copies = {
            {"headless", {"--headless"}, {}, std::nullopt},
            {"the window", {}, Offscreen(), std::nullopt},
        };
        if (::geteuid() == 0)
            copies.push_back({"headless, another user's", {"--headless"}, {}, kServiceUser});
        return copies;
    }
    std::unique_ptr<ProgramChild> StartCopy(const Copy& copy, const fs::path& folder)
    {
        if (!copy.user)
            return Start(copy.args, copy.env, folder);
        // That user's own folders, as a session or the unit gives them.
        const fs::path runtime = m_root / "their-run";
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        for (const fs::path& path : {runtime, folder, folder / "config.ini"})
            EXPECT_EQ(::chown(path.c_str(), *copy.user, *copy.user), 0);
        fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const std::string id = std::to_string(*copy.user);
        std::vector<std::string> args{"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", kProgram};
        args.insert(args.end(), copy.args.begin(), copy.args.end());
        return std::make_unique<ProgramChild>("/usr/bin/setpriv", args,
                                              Env(Joined(copy.env, {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=/"})),
                                              folder.string());
    }
    fs::path Folder(const std::string& name)
    {
        const fs::path folder = m_root / name;
        fs::create_directories(folder);
        return folder;
    }
};

TEST_F(RunningCopyTest, ASetReachesTheCopyRunningInTheFolderWhoeverRunsIt)
{
    int round = 0;
    for (const Copy& copy : Copies()) {
        SCOPED_TRACE(copy.name);
        const fs::path folder = Folder("copy" + std::to_string(round++));
        Config config = SimConfig();
        config.zones = {"a.example"};
        WriteConfig(folder, config);
        const auto child = StartCopy(copy, folder);
        ASSERT_TRUE(child->WaitForOutput("IP a.example изменен", 10s)) << child->Out() << child->Err();

        // The next check is a minute away: only the reload brings b.example in.
        const ProgramEnd set = Run({"--dir", folder.string(), "--set", "zones=a.example,b.example"});
        EXPECT_EQ(set.status, 0) << set.err;
        EXPECT_EQ(set.out + set.err, "");
        EXPECT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();

        if (!copy.user) {
            // A new password too: the copy logs on with it at once.
            service.SetAccount("demo", "second-password");
            service.SetAllRecords(kStale);
            const fs::path input = m_root / "password";
            WriteFile(input, "second-password\n");
            const ProgramEnd sealed = RunProgram(kProgram, {"--dir", folder.string(), "--set-password"}, Env(),
                                                 m_work.string(), 20s, ChildOutput::Captured, input.string());
            EXPECT_EQ(sealed.status, 0) << sealed.err;
            EXPECT_TRUE(Eventually([&] { return service.Record("a.example") == kAddress; }, 10s)) << child->Out();
            service.SetAccount("demo", "demo-password");
        }
        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(5s).status, 0);
        EXPECT_EQ(ReadFile(folder / ".corvinet.lock"), "") << "the copy's address went with it";
        service.SetAllRecords(kStale);
    }
}

// Another program holds the folder's socket name first (an abstract one,
// for want of a runtime folder): the copy says so once, where its user
// looks, and keeps the zones in line all the same.
TEST_F(RunningCopyTest, ACopyThatCannotListenSaysSoAndWorksOn)
{
    int round = 0;
    for (const Copy& copy : Copies()) {
        if (copy.user)
            continue;
        SCOPED_TRACE(copy.name);
        const fs::path folder = Folder("taken" + std::to_string(round++));
        WriteConfig(folder, SimConfig());
        const ControlAddress address = ControlAddressFor(fs::canonical(folder).string(), "");
        ASSERT_TRUE(address.abstract);
        const std::unique_ptr<ControlListener> holder = ControlListener::Listen(address);
        ASSERT_TRUE(holder);

        Copy unreached = copy;
        unreached.env.push_back("XDG_RUNTIME_DIR");
        const auto child = StartCopy(unreached, folder);
        ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();
        const std::string where = "control socket @" + address.name;
        if (copy.args.empty()) {
            const std::string log = AnsiToUtf8(ReadFile(folder / "log.inf"));
            EXPECT_NE(log.find(" - Сокет команд занят, @" + address.name), std::string::npos) << log;
        } else {
            EXPECT_NE(child->Err().find("corvinet: cannot listen on the " + where + " (another program may hold it)"),
                      std::string::npos)
                << child->Err();
        }
        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(5s).status, 0);
        service.SetAllRecords(kStale);
    }
}

TEST_F(RunningCopyTest, StatusTellsHowTheRunningCopyStandsOrThatNoneAnswers)
{
    int round = 0;
    for (const Copy& copy : Copies()) {
        SCOPED_TRACE(copy.name);
        const fs::path folder = Folder("status" + std::to_string(round++));
        const std::string none = "corvinet: no copy is running in " + folder.string() + "\n";
        const ProgramEnd nothing = Run({"--dir", folder.string(), "--status"});
        EXPECT_EQ(nothing.status, 3);
        EXPECT_EQ(nothing.out, "");
        EXPECT_EQ(nothing.err, none);

        WriteConfig(folder, SimConfig());
        const auto child = StartCopy(copy, folder);
        ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();
        const std::string site = " от " + server.HostPort() + "\n";
        EXPECT_TRUE(Eventually(
            [&] {
                const ProgramEnd status = Run({"--dir", folder.string(), "--status"});
                // Then what is watched, where the copy watches.
                return status.status == 0 && status.out.starts_with(std::string("Ваш IP: ") + kAddress + " (")
                    && (status.out.ends_with(site + "Все зоны обновлены\n")
                        || status.out.find(site + "Все зоны обновлены\nСлежение: ") != std::string::npos);
            },
            10s));

        // A copy that cannot answer (stopped) is said to be there, and a
        // --set meanwhile reaches it once it goes on.
        child->Signal(SIGSTOP);
        const ProgramEnd stuck = Run({"--dir", folder.string(), "--status"});
        EXPECT_EQ(stuck.status, 4);
        EXPECT_EQ(stuck.out, "");
        EXPECT_EQ(stuck.err, "corvinet: the copy running in " + folder.string() + " did not answer within a second\n");
        EXPECT_LT(stuck.seconds, 10.0);
        service.SetZone("c.example", kStale);
        const ProgramEnd set = Run({"--dir", folder.string(), "--set", "zones=a.example,b.example,c.example"});
        EXPECT_EQ(set.status, 0);
        EXPECT_EQ(set.err,
                  "corvinet: the copy running in " + folder.string()
                      + " did not answer within 2 s; it reads the new settings once it takes the request\n");
        child->Signal(SIGCONT);
        EXPECT_TRUE(child->WaitForOutput("IP c.example изменен", 10s)) << child->Out();

        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(5s).status, 0);
        EXPECT_EQ(Run({"--dir", folder.string(), "--status"}).err, none);
        service.SetAllRecords(kStale);
    }
}

// A stand-in for what may hold a copy's abstract socket name first: a
// program that binds it and takes no callers, or another user's that
// listens on it (a child as that user, until it is stopped).
class NameHolder {
public:
    NameHolder(const ControlAddress& address, std::optional<uid_t> user) : m_user(user)
    {
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        address.name.copy(socketAddress.sun_path + 1, sizeof socketAddress.sun_path - 2);
        const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.name.size());
        if (!user) {
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            held = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&socketAddress), size) == 0;
            return;
        }
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            if (::setresgid(*user, *user, *user) != 0 || ::setresuid(*user, *user, *user) != 0)
                ::_exit(120);
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&socketAddress), size) != 0
                || ::listen(listener, 4) != 0)
                ::_exit(121);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        held = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~NameHolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
    }
    NameHolder(const NameHolder&) = delete;
    NameHolder& operator=(const NameHolder&) = delete;

    bool held = false;

private:
    std::optional<uid_t> m_user;
    int m_fd = -1;
    pid_t m_child = -1;
};

// A user as the commands name one.
std::string UserShown(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? "user " + std::string(entry->pw_name) + " (uid " + std::to_string(uid) + ")"
                 : "uid " + std::to_string(uid);
}

// Whoever holds the name, a copy whose folder's lock is held runs: the
// commands never say there is none, end with status 4, and tell how to
// make it read the settings; --set writes them all the same.
TEST_F(RunningCopyTest, ACopyThatCannotBeReachedIsSaidToRunAndSetStillWritesItsFile)
{
    constexpr uid_t kNobody = 65534;
    struct Row {
        const char* name;
        std::optional<uid_t> holder; // another user's program listens on the name; else one takes no callers
    };
    std::vector<Row> rows = {{"a program that takes no callers holds the name", std::nullopt}};
    if (::geteuid() == 0)
        rows.push_back({"another user listens on the name", kNobody});
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path folder = Folder("unreached" + std::to_string(round++));
        WriteConfig(folder, SimConfig());
        const NameHolder holder(ControlAddressFor(fs::canonical(folder).string(), ""), row.holder);
        ASSERT_TRUE(holder.held);
        const std::string heldBy
            = row.holder ? "the name of its control socket is held by " + UserShown(*row.holder) : "";
        if (row.holder) {
            const ProgramEnd none = Run({"--dir", folder.string(), "--status"}, {"XDG_RUNTIME_DIR"});
            EXPECT_EQ(none.status, 3);
            EXPECT_EQ(none.err, "corvinet: no copy is running in " + folder.string() + "; " + heldBy + "\n");
        }

        const auto child = Start({"--headless"}, {"XDG_RUNTIME_DIR"}, folder);
        ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();
        const std::string pid = std::to_string(child->Pid());
        const std::string said = "corvinet: a copy is running in " + folder.string() + " (process " + pid
            + ") but cannot be reached" + (heldBy.empty() ? "" : ": " + heldBy)
            + "; make it read config.ini again with kill -HUP " + pid + ", or systemctl reload for a service\n";
        // From either environment: the caller's own, and one with no runtime folder.
        for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"XDG_RUNTIME_DIR"}}) {
            const ProgramEnd status = Run({"--dir", folder.string(), "--status"}, env);
            EXPECT_EQ(status.status, 4);
            EXPECT_EQ(status.out, "");
            EXPECT_EQ(status.err, said);
        }

        service.SetZone("c.example", kStale);
        const ProgramEnd set = Run({"--dir", folder.string(), "--set", "zones=a.example,b.example,c.example"});
        EXPECT_EQ(set.status, 4);
        EXPECT_EQ(set.err, said);
        EXPECT_NE(ReadFile(folder / "config.ini").find("c.example"), std::string::npos) << "written all the same";
        child->Signal(SIGHUP);
        EXPECT_TRUE(child->WaitForOutput("IP c.example изменен", 10s)) << child->Out();

        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(5s).status, 0);
        service.SetAllRecords(kStale);
    }
}

// A service's runtime folder ($RUNTIME_DIRECTORY) is its own: the copy
// listens there on the fixed name, however long the instance's name makes
// the folder's path, and never on an abstract name another user could take
// first; a folder others could write takes no socket at all.
TEST_F(RunningCopyTest, AServiceListensInItsOwnRuntimeFolderAndNeverOnAnAbstractName)
{
    const fs::path units = m_root / "run-units";
    fs::create_directories(units);
    const struct {
        const char* name;
        std::string folder;
        fs::perms mode;
        bool listens;
    } rows[] = {
        {"an instance of the longest name", "corvinet@" + std::string(238, 'n'), fs::perms::owner_all, true},
        {"a folder others may write", "corvinet@open", fs::perms::all, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path runtime = units / row.folder;
        fs::create_directories(runtime);
        fs::permissions(runtime, row.mode);
        const fs::path folder = Folder("service-" + row.folder.substr(0, 20));
        WriteConfig(folder, SimConfig());
        const fs::path socket = runtime / "control";

        const auto child = Start({"--headless"}, {"XDG_RUNTIME_DIR", "RUNTIME_DIRECTORY=" + runtime.string()}, folder);
        ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();
        const ProgramEnd status = Run({"--dir", folder.string(), "--status"});
        if (row.listens) {
            EXPECT_TRUE(fs::is_socket(socket));
            EXPECT_EQ(ReadFile(folder / ".corvinet.lock"), socket.string() + "\n");
            EXPECT_EQ(status.status, 0) << status.err;
            EXPECT_TRUE(status.out.starts_with(std::string("Ваш IP: ") + kAddress)) << status.out;
            EXPECT_EQ(child->Err(), "");
        } else {
            EXPECT_FALSE(fs::exists(socket));
            EXPECT_EQ(status.status, 4) << status.err;
            EXPECT_NE(child->Err().find("corvinet: cannot listen on the control socket " + socket.string()),
                      std::string::npos)
                << child->Err();
        }
        const std::unique_ptr<ControlListener> abstract
            = ControlListener::Listen(ControlAddressFor(fs::canonical(folder).string(), ""));
        EXPECT_TRUE(abstract) << "the abstract name is free";

        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(5s).status, 0);
        EXPECT_FALSE(fs::exists(socket)) << "the socket went with the copy";
        service.SetAllRecords(kStale);
    }
}

// Another user may reach an abstract name: a flood of its connections is
// let go at once, and the owner's calls get through it.
TEST_F(RunningCopyTest, AStrangersFloodOfConnectionsLeavesNoCallOfTheOwnerUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "floods as another user, which needs root";
    const fs::path folder = Folder("flooded");
    WriteConfig(folder, SimConfig());
    const auto child = Start({"--headless"}, {"XDG_RUNTIME_DIR"}, folder);
    ASSERT_TRUE(child->WaitForOutput("IP b.example изменен", 10s)) << child->Out() << child->Err();

    const ControlAddress address = ControlAddressFor(fs::canonical(folder).string(), "");
    ASSERT_TRUE(address.abstract);
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    address.name.copy(socketAddress.sun_path + 1, sizeof socketAddress.sun_path - 2);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.name.size());
    const pid_t stranger = ::fork();
    if (stranger == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(120);
        timespec start{}, now{};
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        long connected = 0;
        do {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            connected += ::connect(socket, reinterpret_cast<const sockaddr*>(&socketAddress), size) == 0 ? 1 : 0;
            ::close(socket);
            ::clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - start.tv_sec < 6);
        ::_exit(connected > 100 ? 0 : 121);
    }
    ASSERT_GT(stranger, 0);
    std::this_thread::sleep_for(200ms);
    int answered = 0;
    for (int call = 0; call < 10; ++call) {
        const ProgramEnd status = Run({"--dir", folder.string(), "--status"}, {"XDG_RUNTIME_DIR"});
        EXPECT_EQ(status.status, 0) << "call " << call << ": " << status.err;
        answered += status.status == 0 && status.out.starts_with("Ваш IP: ") ? 1 : 0;
    }
    int flooded = -1;
    ASSERT_EQ(::waitpid(stranger, &flooded, 0), stranger);
    EXPECT_TRUE(WIFEXITED(flooded) && WEXITSTATUS(flooded) == 0)
        << "the stranger's connections got through to the copy";
    EXPECT_EQ(answered, 10);
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(5s).status, 0);
}

} // namespace
