// The password's way through a whole run of the program itself: what it
// prints, the files it leaves and what the check host is sent.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/password_store.h"
#include "core/service_pages.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/core/updater_fixture.h"
#include "tests/default_signals.h"

// Runs the built program as a child process against two simulated servers and searches what it
// leaves behind for the account's password. SetUp starts the service on one server and the check
// site on another, so that the requests each host receives can be told apart. The test seals the
// password into config.ini, spawns the program, waits until both zones hold the new address and
// the log names the second one, then ends the program and reaps it before reading its output.
extern char** environ;

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The space, &, =, # and % all change under percent-encoding, so the raw and the encoded form are
// different strings and each needs its own search.
const std::string kPassword = "p@ss w0rd&pwd=x#%";
// The check site reports kAddress while both zones start at kStale. The two must differ, or the
// wait for updated records would be met before the program had done anything.
constexpr const char* kAddress = "203.0.113.7";
constexpr const char* kStale = "192.0.2.1";

class ProgramPasswordTest : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        service.Install(server);
        server.Start();
        check.Install(other);
        other.Start();
        // The member is constructed with another password; the account has to match what
        // config.ini holds, or the login would fail and no zone would change.
        service.SetAccount("user", kPassword);
        service.SetZone("a.example", kStale);
        service.SetZone("b.example", kStale);
    }

    // The password, and the forms it takes in a request, appear nowhere in what.
    static void ExpectNoPassword(const std::string& what, const std::string& label)
    {
        // The third form is the part before the first &, which is what would remain if the raw
        // password were cut there as a request parameter.
        for (const std::string& form : {kPassword, PercentEncode(Text(kPassword)).bytes(), std::string("p@ss w0rd")})
            EXPECT_THAT(what, Not(HasSubstr(form))) << label;
    }

    // Takes the password as it is to stand in the file, already sealed. It needs both servers
    // started, since their host and port go into the text.
    std::string ConfigFile(const std::string& storedPassword) const
    {
        return "<user>user</user>\r\n<pwd>" + storedPassword
            + "</pwd>\r\n<check_t>1</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>"
              "\r\n<zone0>a.example</zone0>\r\n<zone1>b.example</zone1>\r\n<check_host>"
            + other.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort()
            + "</service_host>\r\n<watch>0</watch>";
    }

    // The service on one host, the check site on another.
    sim::SimServer server;
    sim::SimServer other{"127.0.0.2", 0};
    sim::ServiceSite service{"user", "secret"};
    sim::CheckSite check{kAddress};
};

TEST_F(ProgramPasswordTest, TheProgramItselfShowsThePasswordNowhere)
{
    // The real program, offscreen, mirrors its log on the terminal.
    const auto sealed = ProtectPassword(kPassword);
    ASSERT_TRUE(sealed);
    WriteWorkFile("config.ini", ConfigFile(*sealed));
    ASSERT_EQ(::chmod("config.ini", 0600), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The names are relative, so both files land in the folder the child inherits from the test,
    // next to config.ini and log.inf.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char* const argv[] = {const_cast<char*>(CORVINET_PROGRAM), nullptr};
    pid_t pid = -1;
    // Supplies the spawn attributes, so it has to live until posix_spawn has returned.
    const DefaultSignals signals;
    ASSERT_EQ(posix_spawn(&pid, CORVINET_PROGRAM, &actions, signals.Get(), argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A zone's record changes on the server before the program has logged the reply, hence the
    // extra condition on the log. If 60 seconds pass, the loop just ends and the expectations on
    // the records fail instead of the test hanging.
    while (std::chrono::steady_clock::now() < deadline
           && !(service.Record("a.example") == kAddress && service.Record("b.example") == kAddress
                && ReadWorkFile("log.inf").find("IP b.example") != std::string::npos))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Leaves a moment for output that follows the awaited log entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);

    EXPECT_EQ(service.Record("a.example"), kAddress);
    EXPECT_EQ(service.Record("b.example"), kAddress);
    const std::string out = ReadWorkFile("out.txt");
    // Shows that the login happened and stdout was really captured; an empty file would pass the
    // password search for nothing.
    EXPECT_THAT(out, HasSubstr("user , авторизация прошла успешно"));
    ExpectNoPassword(out, "the program's stdout");
    ExpectNoPassword(ReadWorkFile("err.txt"), "the program's stderr");
    EXPECT_THAT(ReadWorkFile("err.txt"), Not(HasSubstr("Sanitizer"))); // in a sanitized build
    ExpectNoPassword(ReadWorkFile("log.inf"), "log.inf");
    ExpectNoPassword(ReadWorkFile("config.ini"), "config.ini");
    for (const auto& request : other.Requests()) {
        ExpectNoPassword(request.target + request.cookie, "the check host");
        // Cookies belong to the service's session, so none may travel to the other host.
        EXPECT_EQ(request.cookie, "");
    }
}

} // namespace
