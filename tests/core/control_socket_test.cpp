// The control socket: where it lives, what goes over it, and who is heard.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/control_address.h"
#include "core/control_lines.h"
#include "core/control_socket.h"
#include "core/folder_lock_probe.h"
#include "core/running_copy.h"
#include "tests/remove_tree.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// A user id no test runs as.
constexpr uid_t kStranger = 65534;

// Gives each test a new folder of its own and removes the whole tree afterwards, so sockets, links
// and lock files left by one test cannot meet those of the next.
class ControlSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in the string's own buffer, so m_dir holds the real path
        // afterwards. The folder it makes has mode 0700.
        m_dir = ::testing::TempDir() + "control_XXXXXX";
        ASSERT_NE(::mkdtemp(m_dir.data()), nullptr);
    }
    void TearDown() override { RemoveTree(m_dir); }

    // mkdir's mode is cut by the umask, so chmod sets the exact bits afterwards: under a umask of
    // 022 a folder asked for as 0777 would otherwise end up 0755 and test the wrong case.
    std::string MakeFolder(const std::string& name, mode_t mode) const
    {
        const std::string path = m_dir + "/" + name;
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    // A limit of 0 ms only looks and does not wait. poll also reports a hang-up or an error
    // without being asked, so true means there is something to handle, not that bytes have come.
    static bool Readable(int fd, std::chrono::milliseconds limit)
    {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
    }

    std::string m_dir;
};

// Cuts off the folder in front of the name, so that two addresses can be compared by their own
// part alone. The last occurrence counts, in case the folder's path holds the same text; a name
// without the prefix gives an empty string.
std::string Hex20Name(const ControlAddress& address)
{
    const std::string prefix = "corvinet-" + std::to_string(::geteuid()) + "-";
    const std::size_t at = address.name.rfind(prefix);
    return at == std::string::npos ? std::string() : address.name.substr(at);
}

TEST_F(ControlSocketTest, TheSocketLivesInARuntimeFolderOfTheUsersAloneElseIsAbstract)
{
    const std::string folder = "/srv/corvinet/work";
    const std::string abstractName = ControlAddressFor(folder, "").name;
    const std::string prefix = "corvinet-" + std::to_string(::geteuid()) + "-";
    ASSERT_EQ(abstractName.size(), prefix.size() + 20) << abstractName;
    EXPECT_TRUE(abstractName.starts_with(prefix)) << abstractName;

    const std::string privateFolder = MakeFolder("private", 0700);
    const std::string link = m_dir + "/link";
    ASSERT_EQ(::symlink(privateFolder.c_str(), link.c_str()), 0);
    const std::string file = m_dir + "/file";
    // Only creates the file. If open failed, close would get -1 and fail as well, so the one check
    // covers both calls.
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0700)), 0);
    // The socket's path must fit sockaddr_un with its terminating NUL.
    const std::size_t socketPart = ("/" + abstractName + ".sock").size();
    // The sizes are unsigned, so a temporary path too deep would make the subtraction below wrap
    // round to a huge length. This bound keeps fits at 2 or more.
    ASSERT_LT(m_dir.size() + 1 + socketPart, sizeof(sockaddr_un::sun_path) - 2) << "a temporary folder this deep";
    // With a sun_path of 108 bytes, an m_dir of 19 and a socketPart of 40, fits is 108 - 1 - 40 -
    // 20 = 47. The whole path is then 19 + 1 + 47 + 40 = 107 characters, and the terminating NUL
    // takes the last byte. One more letter in the folder's name leaves no room for it.
    const std::size_t fits = sizeof(sockaddr_un::sun_path) - 1 - socketPart - (m_dir.size() + 1);
    const std::string longest = MakeFolder(std::string(fits, 'd'), 0700);
    const std::string tooLong = MakeFolder(std::string(fits + 1, 'd'), 0700);

    struct Case {
        const char* name;
        std::string runtime;
        bool inRuntime;
    };
    // The runtime folder is used only when it is itself a folder, belongs to the user, gives group
    // and others no permission at all, and leaves room for the name. Each refused case breaks one
    // of these and must fall back to the abstract name.
    std::vector<Case> cases = {
        {"a folder of the user's alone", privateFolder, true},
        {"the same with a slash at its end", privateFolder + "/", true},
        {"a path as long as fits", longest, true},
        {"a path one byte too long", tooLong, false},
        {"a folder other users may enter", MakeFolder("open", 0755), false},
        {"a folder its group may enter", MakeFolder("group", 0710), false},
        {"a link to a private folder", link, false},
        {"a file", file, false},
        {"nothing at the path", m_dir + "/missing", false},
        {"no runtime folder", "", false},
    };
    // Only root can give a folder away, so this case joins the table just for root.
    if (::geteuid() == 0) {
        const std::string others = MakeFolder("others", 0700);
        ASSERT_EQ(::chown(others.c_str(), kStranger, kStranger), 0);
        cases.push_back({"another user's private folder", others, false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlAddress address = ControlAddressFor(folder, c.runtime);
        EXPECT_EQ(address.abstract, !c.inRuntime);
        if (c.inRuntime) {
            // The address has a single slash before the name, so the one at the end of the given
            // folder is taken off before the two are compared.
            std::string inFolder = c.runtime;
            if (inFolder.back() == '/')
                inFolder.pop_back();
            EXPECT_EQ(address.name, inFolder + "/" + abstractName + ".sock");
        } else {
            EXPECT_EQ(address.name, abstractName);
        }
    }
    EXPECT_FALSE(ControlAddressIn("run/user", folder)) << "a relative runtime folder";

    // One name per folder: copies in other folders never meet.
    EXPECT_EQ(ControlAddressFor(folder, "").name, abstractName);
    EXPECT_NE(ControlAddressFor(folder + "2", "").name, abstractName);
    // Both addresses lie in the same private folder, so only the part that depends on the work
    // folder can tell them apart.
    EXPECT_NE(Hex20Name(ControlAddressFor("/", privateFolder)), Hex20Name(ControlAddressFor("/srv", privateFolder)));
}

TEST_F(ControlSocketTest, ARecordOfWhereACopyListensIsTakenOnlyForASocketOfThatFolder)
{
    const std::string folder = "/srv/corvinet/work";
    const std::string runtime = MakeFolder("run", 0700);
    const ControlAddress inRuntime = ControlAddressFor(folder, runtime);
    const ControlAddress abstract = ControlAddressFor(folder, "");
    ASSERT_FALSE(inRuntime.abstract);
    // Taken from the last dash on, dash included, so that "corvinet-61234" + digits is the name
    // another user's copy would have for this same work folder.
    const std::string digits = abstract.name.substr(abstract.name.rfind('-'));
    const std::string otherFolders = ControlAddressFor(folder + "2", runtime).name;
    constexpr uid_t kOwner = 61234;
    const std::string deep = "/run/" + std::string(240, 'r');
    // A record is taken only as one whole line that holds an absolute path or an abstract name. A
    // corvinet-<uid> name must also carry this folder's digits. The name "control" carries neither
    // user nor folder, so there the folder's owner is noted as the one the socket file must belong
    // to; the spelled-out names with a user id leave fileOwner empty.
    const struct {
        const char* name;
        std::string record;
        std::optional<ControlAddress> taken;
    } cases[] = {
        {"a socket file", ControlAddressRecord(inRuntime), inRuntime},
        {"an abstract name", ControlAddressRecord(abstract), abstract},
        {"another user's copy", "/run/corvinet/corvinet-61234" + digits + ".sock\n",
         ControlAddress{"/run/corvinet/corvinet-61234" + digits + ".sock", false, std::nullopt}},
        {"longer than a socket address", deep + "/corvinet-0" + digits + ".sock\n",
         ControlAddress{deep + "/corvinet-0" + digits + ".sock", false, std::nullopt}},
        {"a service's socket, as the folder's owner's", "/run/corvinet@home/control\n",
         ControlAddress{"/run/corvinet@home/control", false, kOwner}},
        {"a service's socket in a long folder", deep + "/control\n", ControlAddress{deep + "/control", false, kOwner}},
        {"a service's socket by a relative path", "run/control\n", std::nullopt},
        {"a service's socket with an ending", "/run/corvinet/control.sock\n", std::nullopt},
        {"another folder's socket", otherFolders + "\n", std::nullopt},
        {"some other program's socket", "/run/other/daemon.sock\n", std::nullopt},
        {"the name without its ending", "/run/corvinet/corvinet-0" + digits + "\n", std::nullopt},
        {"a relative path", "run/corvinet-0" + digits + ".sock\n", std::nullopt},
        {"no line end", inRuntime.name, std::nullopt},
        {"two lines", inRuntime.name + "\n" + inRuntime.name + "\n", std::nullopt},
        {"a control character", "/run/\x1b/corvinet-0" + digits + ".sock\n", std::nullopt},
        {"longer than a record may be", "/" + std::string(kControlRecordMaxBytes, 'r') + "/control\n", std::nullopt},
        {"an abstract name of no user", "@corvinet-x" + digits + "\n", std::nullopt},
        {"an abstract name of no number", "@corvinet-" + digits + "\n", std::nullopt},
        {"nothing", "", std::nullopt},
        {"an empty line", "\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ControlAddress> taken = ReadControlAddressRecord(c.record, folder, kOwner);
        // Must be an ASSERT: the comparisons below dereference c.taken, which is empty for every
        // refused record.
        ASSERT_EQ(taken.has_value(), c.taken.has_value());
        if (taken) {
            EXPECT_EQ(taken->name, c.taken->name);
            EXPECT_EQ(taken->abstract, c.taken->abstract);
            EXPECT_EQ(taken->fileOwner, c.taken->fileOwner);
        }
    }
}

TEST(ControlLinesTest, AnAnswerLineReachesATerminalWithoutItsControlCharacters)
{
    // A control character becomes one question mark however many bytes it has, so C2 9B gives a
    // single "?". Some literals are split because a hex escape takes every hex digit that follows:
    // "\x9B31m" in one piece would swallow the 31.
    const struct {
        std::string line;
        std::string printed;
    } cases[] = {
        {"Ваш IP: 203.0.113.7 (12/18/26 10:00:00) от ip.example",
         "Ваш IP: 203.0.113.7 (12/18/26 10:00:00) от ip.example"},
        {"\x1b]0;title\x07red", "?]0;title?red"},
        {"tab\there\r", "tab?here?"},
        {"del\x7f", "del?"},
        {"c1 \xC2\x9B"
         "31m",
         "c1 ?31m"},
        {"nbsp\xC2\xA0kept", "nbsp\xC2\xA0kept"},
        {"cut at the end \xC2", "cut at the end \xC2"},
        {std::string("nul\0", 4), "nul?"},
        // A C1 byte outside UTF-8 is a command to an eight-bit terminal; inside
        // a character ("Л" is D0 9B) it is none.
        {"raw \x9B"
         "31m \x85 \x80",
         "raw ?31m ? ?"},
        {"Л\xD0\x9B", "ЛЛ"},
        {"overlong \xC1\x9B \xE0\x82\x9B", "overlong \xC1? \xE0??"},
        {"unfinished \xE2\x80", "unfinished \xE2?"},
        {"surrogate \xED\xA0\x80", "surrogate \xED\xA0?"},
        {"windows-1251 \xCF\xF0\xE8", "windows-1251 \xCF\xF0\xE8"},
        // Bidirectional controls would show the line in another order than it is stored.
        {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a?b?c?d?e?f"},
        {"evil\u2066 \u2067 \u2068 \u2069txt.exe", "evil? ? ? ?txt.exe"},
        {"kept \u2029 \u2065 \u206A \u200F \u2028 \u2030 \U0001F600",
         "kept \u2029 \u2065 \u206A \u200F \u2028 \u2030 \U0001F600"},
    };
    // In broken UTF-8 each byte is judged alone: those from 80 to 9F are replaced and higher ones
    // stay. So E0 82 9B comes out as E0 and two question marks, while ED A0 80 keeps its A0 and
    // loses only the 80. Of the bidirectional controls just U+202A to U+202E and U+2066 to U+2069
    // go; their neighbours in the table are kept.
    for (const auto& c : cases)
        EXPECT_EQ(PrintableLine(c.line), c.printed) << c.line;
}

TEST(ControlLinesTest, ARequestIsOneShortWordOnALine)
{
    // Incomplete means that more bytes could still make a valid line. A request is refused as soon
    // as none could: 33 letters are refused without waiting for the line end, and so is "rai"
    // followed by 0xFF. The longest word has 32 characters, and the word stays empty unless the
    // line is complete.
    const struct {
        std::string bytes;
        ControlRead read;
        std::string word;
    } cases[] = {
        {"", ControlRead::Incomplete, ""},
        {"rai", ControlRead::Incomplete, ""},
        {"raise\n", ControlRead::Complete, "raise"},
        {"status\n", ControlRead::Complete, "status"},
        {"re-read\n", ControlRead::Complete, "re-read"},
        {"raise\nwhat follows is not read", ControlRead::Complete, "raise"},
        {std::string(32, 'a') + "\n", ControlRead::Complete, std::string(32, 'a')},
        {std::string(33, 'a'), ControlRead::Refused, ""},
        {std::string(100000, 'a') + "\n", ControlRead::Refused, ""},
        {"\n", ControlRead::Refused, ""},
        {"Raise\n", ControlRead::Refused, ""},
        {"raise\r\n", ControlRead::Refused, ""},
        {"ra se\n", ControlRead::Refused, ""},
        {std::string("raise\0\n", 7), ControlRead::Refused, ""},
        {"rai\xff", ControlRead::Refused, ""},
    };
    for (const auto& c : cases) {
        // Shortened so that the case of 100000 letters does not fill the output of a failure.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        const ControlRequest request = ReadControlRequest(c.bytes);
        EXPECT_EQ(request.read, c.read);
        EXPECT_EQ(request.word, c.word);
    }
}

TEST(ControlLinesTest, AnAnswerIsLinesEndedByAnEmptyLineOrTheClose)
{
    const std::size_t most = kControlAnswerMaxBytes;
    using Lines = std::vector<std::string>;
    // The close decides what the same bytes mean: "shown\n" is incomplete while the connection is
    // open and a whole answer once it is closed. The limit counts the line ends: most - 2 letters
    // and two line feeds just fit, one letter more is refused. An answer cut off inside a line
    // gives none of its lines, not even the whole ones before the cut.
    const struct {
        const char* name;
        std::string bytes;
        bool closed;
        ControlRead read;
        Lines lines;
    } cases[] = {
        {"nothing yet", "", false, ControlRead::Incomplete, {}},
        {"closed unanswered", "", true, ControlRead::Complete, {}},
        {"a line, more may come", "shown\n", false, ControlRead::Incomplete, {}},
        {"a line, then the close", "shown\n", true, ControlRead::Complete, {"shown"}},
        {"ended by an empty line", "shown\n\n", false, ControlRead::Complete, {"shown"}},
        {"what follows the end is not read", "a\nb c\n\nd\n", false, ControlRead::Complete, {"a", "b c"}},
        {"an empty answer", "\n", false, ControlRead::Complete, {}},
        {"a line cut off by the close", "a\nsho", true, ControlRead::Refused, {}},
        {"as long as may be",
         std::string(most - 2, 'x') + "\n\n",
         false,
         ControlRead::Complete,
         {std::string(most - 2, 'x')}},
        {"one byte longer", std::string(most - 1, 'x') + "\n\n", false, ControlRead::Refused, {}},
        {"a line without end", std::string(most, 'x'), false, ControlRead::Refused, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlAnswer answer = ReadControlAnswer(c.bytes, c.closed);
        EXPECT_EQ(answer.read, c.read);
        EXPECT_EQ(answer.lines, c.lines);
    }
}

TEST(ControlLinesTest, AnAnswerWrittenIsReadAsTheLinesGivenAndNoMore)
{
    using Lines = std::vector<std::string>;
    // A line is cut at its own line feed, so it cannot add lines to the answer. An empty line is
    // written as given and therefore ends the answer for the reader: "hidden" is sent after it but
    // not read.
    const struct {
        Lines given;
        std::string text;
        Lines read;
    } cases[] = {
        {{}, "\n", {}},
        {{"shown"}, "shown\n\n", {"shown"}},
        {{"IP 203.0.113.7", "zones current"}, "IP 203.0.113.7\nzones current\n\n", {"IP 203.0.113.7", "zones current"}},
        {{"cut\nshown", "next"}, "cut\nnext\n\n", {"cut", "next"}},
        {{"first", "", "hidden"}, "first\n\nhidden\n\n", {"first"}},
    };
    for (const auto& c : cases) {
        const std::string text = ControlAnswerText(c.given);
        EXPECT_EQ(text, c.text);
        const ControlAnswer answer = ReadControlAnswer(text, false);
        EXPECT_EQ(answer.read, ControlRead::Complete) << text;
        EXPECT_EQ(answer.lines, c.read) << text;
    }
}

// The next whole call the listener takes, waiting at most limit for it.
std::optional<ControlCall> NextCall(ControlListener& listener, std::chrono::milliseconds limit)
{
    // A readable listener need not have a whole call yet: it may be a new caller or part of a
    // line, and TakeCalls then returns nothing. The loop goes on with the time that is left, so
    // several such wake-ups together still keep to the limit. Only the first call of a round is
    // returned and the others are dropped, so this suits tests with one caller at a time.
    const auto until = SteadyClock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
        pollfd ready{listener.Fd(), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) != 1)
            return std::nullopt;
        std::vector<ControlCall> calls = listener.TakeCalls();
        if (!calls.empty())
            return std::move(calls.front());
    }
}

// Listens at address and answers one request with lines, on another thread.
class Copy {
public:
    // The listener is null when listening failed. Check it before AnswerNext, whose thread
    // dereferences it.
    explicit Copy(const ControlAddress& address) : listener(ControlListener::Listen(address)) {}

    // The request of the next trusted caller, answered with lines.
    std::future<std::optional<std::string>> AnswerNext(std::vector<std::string> lines)
    {
        // The task uses this object's listener from its own thread. The future of std::async waits
        // in its destructor, so a future declared after the Copy ends the task before the listener
        // goes away; one that outlives the Copy would leave the task with a dangling pointer.
        return std::async(std::launch::async, [this, lines]() -> std::optional<std::string> {
            std::optional<ControlCall> call = NextCall(*listener, 10s);
            if (!call)
                return std::nullopt;
            call->Answer(lines);
            return call->Request();
        });
    }

    std::unique_ptr<ControlListener> listener;
};

TEST_F(ControlSocketTest, ARequestAndItsAnswerGoBetweenACallerAndTheCopy)
{
    const std::string runtime = MakeFolder("run", 0700);
    const struct {
        const char* name;
        ControlAddress address;
    } cases[] = {
        {"in the runtime folder", ControlAddressFor(m_dir, runtime)},
        {"abstract", ControlAddressFor(m_dir, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nobody listens yet. The same question after the inner block must get the same result,
        // which shows that the copy left nothing behind.
        EXPECT_EQ(AskControlSocket(c.address, "status", 5s).status, ControlAsk::NoCopy);
        {
            Copy copy(c.address);
            ASSERT_TRUE(copy.listener);
            // Only a socket in the runtime folder has a file, and its mode must let nobody but its
            // owner connect.
            if (!c.address.abstract) {
                struct stat info {};
                ASSERT_EQ(::stat(c.address.name.c_str(), &info), 0);
                EXPECT_TRUE(S_ISSOCK(info.st_mode));
                EXPECT_EQ(info.st_mode & 0777, 0600u);
            }
            // Asked only of the abstract name, where a second bind fails as long as the first
            // socket is open.
            if (c.address.abstract) {
                EXPECT_FALSE(ControlListener::Listen(c.address)) << "the name is the copy's while it listens";
            }

            // Started before the question, because AskControlSocket blocks this thread until the
            // answer comes and somebody else has to take the call meanwhile.
            auto request = copy.AnswerNext({"IP 203.0.113.7", "zones current"});
            const ControlReply reply = AskControlSocket(c.address, "status", 10s);
            EXPECT_EQ(request.get(), "status");
            EXPECT_EQ(reply.status, ControlAsk::Answered);
            EXPECT_EQ(reply.lines, (std::vector<std::string>{"IP 203.0.113.7", "zones current"}));
        }
        // Gone with the copy, file and all.
        EXPECT_EQ(AskControlSocket(c.address, "status", 5s).status, ControlAsk::NoCopy);
        struct stat info {};
        // For the file address this shows that the listener removed its file; an abstract name has
        // no file at any time.
        EXPECT_NE(::stat(c.address.name.c_str(), &info), 0);
    }
}

TEST_F(ControlSocketTest, ASocketFileLeftByAKilledCopyIsNoCopyAndMakesWayForTheNext)
{
    const ControlAddress address = ControlAddressFor(m_dir, MakeFolder("run", 0700));
    ASSERT_FALSE(address.abstract);
    // Closing a bound socket does not remove its file. That leaves what a killed copy leaves: a
    // path that is a socket but has nobody behind it, so a connection to it is refused.
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    address.name.copy(socketAddress.sun_path, sizeof socketAddress.sun_path - 1);
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress), 0);
    ::close(left);

    EXPECT_EQ(AskControlSocket(address, "raise", 5s).status, ControlAsk::NoCopy);
    // A bind to a path that exists fails, so the listener succeeds here only if it gets the old
    // file out of the way first.
    Copy copy(address);
    ASSERT_TRUE(copy.listener);
    auto request = copy.AnswerNext({"shown"});
    EXPECT_EQ(AskControlSocket(address, "raise", 10s).lines, std::vector<std::string>{"shown"});
    EXPECT_EQ(request.get(), "raise");
}

// A stand-in copy at a socket file, which does with each caller what the test says.
class FakeCopy {
public:
    explicit FakeCopy(const std::string& path)
    {
        address = {path, false, std::nullopt};
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un socketAddress{};
        socketAddress.sun_family = AF_UNIX;
        path.copy(socketAddress.sun_path, sizeof socketAddress.sun_path - 1);
        // Once listen succeeds the kernel completes connections by itself, even if no accept
        // follows. A caller can therefore connect to a FakeCopy that never serves and wait there
        // for an answer.
        bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) == 0
            && ::listen(m_fd, 4) == 0;
    }
    // The serving thread uses m_fd, so it must end before the descriptor is closed. If Serve was
    // called but no caller came, accept4 and with it this destructor would block, so each Serve
    // needs a caller.
    ~FakeCopy()
    {
        if (m_serving.valid())
            m_serving.wait();
        ::close(m_fd);
    }

    // Takes the next caller and hands it to serve; the call ends when serve returns.
    void Serve(std::function<void(int caller)> serve)
    {
        // The function is copied into the task, so the caller's temporary may go before the
        // connection comes.
        m_serving = std::async(std::launch::async, [this, serve] {
            const int caller = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (caller < 0)
                return;
            serve(caller);
            ::close(caller);
        });
    }

    ControlAddress address;
    bool bound = false;

private:
    int m_fd = -1;
    std::future<void> m_serving;
};

// A link in the socket file's place could lead a caller, root among them,
// to any other program's socket: the caller reaches only a socket that is
// there itself.
TEST_F(ControlSocketTest, ALinkInTheSocketsPlaceIsNotFollowed)
{
    const ControlAddress address = ControlAddressFor(m_dir, MakeFolder("run", 0700));
    Copy copy(address);
    ASSERT_TRUE(copy.listener);
    const std::string link = m_dir + "/link.sock";
    ASSERT_EQ(::symlink(address.name.c_str(), link.c_str()), 0);
    // The link leads to a copy that is listening, so NoCopy can only come from refusing the link
    // itself.
    EXPECT_EQ(AskControlSocket({link, false, std::nullopt}, "raise", 5s).status, ControlAsk::NoCopy);
    EXPECT_FALSE(Readable(copy.listener->Fd(), 0ms)) << "nothing reached the copy";
    const std::string file = m_dir + "/file.sock";
    ASSERT_EQ(::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    // A regular file in the socket's place counts as no copy too, rather than as a copy that does
    // not answer.
    EXPECT_EQ(AskControlSocket({file, false, std::nullopt}, "raise", 5s).status, ControlAsk::NoCopy);

    // The real path still works after both refusals, so the copy itself was not the reason for
    // them.
    auto request = copy.AnswerNext({"shown"});
    EXPECT_EQ(AskControlSocket(address, "raise", 10s).lines, std::vector<std::string>{"shown"});
    EXPECT_EQ(request.get(), "raise");
}

// The copy in a folder writes down where it listens in the folder's lock
// file, so that a caller whose runtime folder is another (root asking a
// service, or a user's copy) finds it; the record goes with the copy.
TEST_F(ControlSocketTest, ACallerOfAnotherEnvironmentFindsTheCopyWhereItsLockFileSays)
{
    const std::string work = MakeFolder("work", 0700);
    const std::string runtime = MakeFolder("run", 0700);
    const std::string otherRuntime = MakeFolder("other-run", 0700);
    // WorkFolderListener and AskCopyInWorkFolder take no folder and work in the current one. The
    // test therefore changes the process's folder and environment, and has to put both back for
    // the tests that follow.
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the text getenv returned. Later the old pointer is only
    // compared with null, to tell an unset variable from an empty one.
    const std::string keptRuntime = savedRuntime ? savedRuntime : "";
    ASSERT_EQ(::chdir(work.c_str()), 0);
    const std::string lockFile = work + "/" + kFolderLockFile;
    ASSERT_EQ(::close(::open(lockFile.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    // Reads the lock file anew on each call. A failed read gives an empty string, the same as an
    // empty file.
    const auto lockText = [&lockFile] {
        const int fd = ::open(lockFile.c_str(), O_RDONLY);
        char bytes[512];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        ::close(fd);
        return std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
    };

    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    {
        const std::unique_ptr<WorkFolderListener> copy = WorkFolderListener::Listen();
        ASSERT_TRUE(copy);
        const ControlAddress listening = CurrentControlAddress();
        EXPECT_EQ(lockText(), ControlAddressRecord(listening));
        // Serves one call on another thread. A wake-up without a whole call goes round again, and
        // an empty result means that no call came in time.
        const auto answer = [&copy] {
            return std::async(std::launch::async, [&copy]() -> std::string {
                const auto until = SteadyClock::now() + 10s;
                while (SteadyClock::now() < until) {
                    pollfd ready{copy->Fd(), POLLIN, 0};
                    if (::poll(&ready, 1, 10000) != 1)
                        return "";
                    for (ControlCall& call : copy->TakeCalls()) {
                        call.Answer({"answered"});
                        return call.Request();
                    }
                }
                return "";
            });
        };

        // The copy listens in the first folder throughout and only the caller's environment
        // changes. In the last two rows the caller's own runtime folder does not lead to the
        // socket, so the record in the lock file has to.
        const struct {
            const char* name;
            const char* runtime; // the caller's
        } callers[] = {
            {"the same runtime folder", runtime.c_str()},
            {"another runtime folder", otherRuntime.c_str()},
            {"no runtime folder", nullptr},
        };
        for (const auto& caller : callers) {
            SCOPED_TRACE(caller.name);
            if (caller.runtime)
                ::setenv("XDG_RUNTIME_DIR", caller.runtime, 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            auto request = answer();
            const ControlReply reply = AskCopyInWorkFolder("status", 10s);
            EXPECT_EQ(reply.status, ControlAsk::Answered);
            EXPECT_EQ(reply.lines, std::vector<std::string>{"answered"});
            EXPECT_EQ(request.get(), "status");
        }

        // A record that names some other socket is not followed.
        const int fd = ::open(lockFile.c_str(), O_WRONLY | O_TRUNC);
        // A well-formed record, but of the copy for m_dir, while the caller works in m_dir/work.
        // The digits in the name do not belong to that folder, and that is why it must be refused.
        const std::string planted = ControlAddressRecord(ControlAddressFor(m_dir, runtime));
        ASSERT_EQ(::write(fd, planted.data(), planted.size()), static_cast<ssize_t>(planted.size()));
        ::close(fd);
        FakeCopy elsewhere(ControlAddressFor(m_dir, runtime).name);
        ASSERT_TRUE(elsewhere.bound);
        ::setenv("XDG_RUNTIME_DIR", otherRuntime.c_str(), 1);
        // NoAnswer rather than NoCopy proves that the planted socket exists and accepts
        // connections. Without this check the NoCopy below could just mean that nothing was there.
        EXPECT_EQ(AskControlSocket(ControlAddressFor(m_dir, runtime), "status", 0ms).status, ControlAsk::NoAnswer)
            << "the socket the record names is there";
        // The caller's runtime folder is the other one by now, so its own address does not lead to
        // the real copy either, and with the record refused nothing is left to ask.
        EXPECT_EQ(AskCopyInWorkFolder("status", 2s).status, ControlAsk::NoCopy);
    }
    // The file held the planted record when the copy ended, and it is emptied all the same.
    EXPECT_EQ(lockText(), "") << "the record went with the copy";

    if (savedRuntime)
        ::setenv("XDG_RUNTIME_DIR", keptRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(::chdir(before), 0);
}

TEST_F(ControlSocketTest, ACallerGivesUpOnACopyThatIsStuckOrAnswersWrong)
{
    // MSG_NOSIGNAL matters because the caller may have given up already: a plain send to a closed
    // connection would raise SIGPIPE and end the whole test program.
    const auto send
        = [](int caller, const std::string& bytes) { ::send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL); };
    // The holds of 1500 ms are well past the caller's limit of 500 ms, so the caller gives up
    // while the connection is still open and not because it was closed.
    const auto holdFor
        = [](std::chrono::milliseconds time) { return [time](int) { std::this_thread::sleep_for(time); }; };
    // A close without a byte counts as an answer with no lines, but one in the middle of a line
    // counts as no answer, and the whole line "shown" before the cut is not handed out either.
    const struct {
        const char* name;
        std::function<void(int caller)> serve; // nothing: the copy never takes the call
        ControlAsk status;
    } cases[] = {
        {"never takes the call", nullptr, ControlAsk::NoAnswer},
        {"takes it and says nothing", holdFor(1500ms), ControlAsk::NoAnswer},
        {"says half a line",
         [&](int caller) {
             send(caller, "sho");
             std::this_thread::sleep_for(1500ms);
         },
         ControlAsk::NoAnswer},
        {"cuts its answer off", [&](int caller) { send(caller, "shown\nhal"); }, ControlAsk::NoAnswer},
        {"answers without end", [&](int caller) { send(caller, std::string(kControlAnswerMaxBytes + 10, 'x')); },
         ControlAsk::NoAnswer},
        {"ends unanswered", [](int) {}, ControlAsk::Answered},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round has its own path because FakeCopy does not remove its socket file, and a
        // second bind to the same path would fail.
        FakeCopy copy(m_dir + "/fake" + std::to_string(round++) + ".sock");
        ASSERT_TRUE(copy.bound);
        if (c.serve)
            copy.Serve(c.serve);
        const auto start = SteadyClock::now();
        const ControlReply reply = AskControlSocket(copy.address, "raise", 500ms);
        // Far looser than the 500 ms asked for, so a slow machine does not fail the test but a
        // caller that waits without end does.
        EXPECT_LT(SteadyClock::now() - start, 10s) << "the limit holds";
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.lines.empty());
    }
}

// A copy never waits for a caller: what a caller has sent is read as it
// comes, between the copy's other work, and one that sends no whole line
// within a moment is let go.
TEST_F(ControlSocketTest, ACopyTakesOnlyAWholeRequestLineAndNeverWaitsForIt)
{
    const ControlAddress address = ControlAddressFor(m_dir, MakeFolder("run", 0700));
    const std::unique_ptr<ControlListener> listener = ControlListener::Listen(address);
    ASSERT_TRUE(listener);
    EXPECT_TRUE(listener->TakeCalls().empty()) << "no caller waits";
    socklen_t size = 0;
    // The struct is zeroed and at most its size less one byte is copied, so the path stays
    // terminated and the whole struct can be passed as the address.
    const sockaddr_un socketAddress = [&] {
        sockaddr_un made{};
        made.sun_family = AF_UNIX;
        address.name.copy(made.sun_path, sizeof made.sun_path - 1);
        size = sizeof made;
        return made;
    }();

    const struct {
        const char* name;
        std::string sent;
        std::string later;   // sent once the copy has taken the caller
        const char* request; // the call's; nothing: let go
    } cases[] = {
        {"a request", "raise\n", "", "raise"},
        {"a request in two parts", "rai", "se\n", "raise"},
        {"a request only after the copy took the caller", "", "status\n", "status"},
        {"nothing", "", "", nullptr},
        {"half a line", "rai", "", nullptr},
        {"no word", "RAISE\n", "", nullptr},
        {"a line far too long", std::string(4096, 'a') + "\n", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::connect(caller, reinterpret_cast<const sockaddr*>(&socketAddress), size), 0);
        ::send(caller, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
        // A new connection alone makes the listener readable, so this also holds for the cases
        // that have sent nothing yet.
        ASSERT_TRUE(Readable(listener->Fd(), 10000ms));
        const auto start = SteadyClock::now();
        std::vector<ControlCall> calls = listener->TakeCalls();
        EXPECT_LT(SteadyClock::now() - start, 100ms) << "the copy waits for no caller";
        // The first TakeCalls took the caller but had no whole line to return. The listener must
        // keep the caller and the bytes read so far, so that "rai" and the later "se\n" join to
        // "raise".
        if (!c.later.empty()) {
            EXPECT_TRUE(calls.empty());
            ::send(caller, c.later.data(), c.later.size(), MSG_NOSIGNAL);
            if (std::optional<ControlCall> call = NextCall(*listener, 10s))
                calls.push_back(std::move(*call));
        } else if (!c.request) {
            // Let go once its moment is over: a line that comes later is not read.
            std::this_thread::sleep_for(ControlListener::kRequestWait + 50ms);
            ::send(caller, "raise\n", 6, MSG_NOSIGNAL);
            // Not asserted, since a caller refused at once is gone already and its listener may
            // have nothing more to report. For one still held, this TakeCalls is the chance to
            // drop it.
            if (Readable(listener->Fd(), 1000ms))
                calls = listener->TakeCalls();
            pollfd closed{caller, POLLIN, 0};
            char byte = 0;
            ASSERT_EQ(::poll(&closed, 1, 10000), 1);
            const ssize_t n = ::recv(caller, &byte, 1, MSG_DONTWAIT);
            // A closed connection reads as 0, or as an error such as ECONNRESET when the listener
            // closed it with bytes still unread. EAGAIN would mean that it is still open.
            EXPECT_TRUE(n == 0 || (n < 0 && errno != EAGAIN)) << "the caller was let go";
        }
        if (c.request) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].Request(), c.request);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        ::close(caller);
    }
}

// Runs body as another user in a child process; its exit status is body's
// result. Only calls that are safe after fork may be made in body.
pid_t AsStranger(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The group ids change first, because after the user id is given up the process may no
        // longer change them. All three ids of each kind are set, so the child cannot switch back
        // to root.
        if (::setresgid(kStranger, kStranger, kStranger) != 0 || ::setresuid(kStranger, kStranger, kStranger) != 0)
            ::_exit(120);
        ::_exit(body());
    }
    return child;
}

int ExitStatus(pid_t child)
{
    // A child that was killed by a signal, or could not be waited for, gives -1, which no exit
    // status can equal.
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

sockaddr_un SocketAddressOf(const ControlAddress& address, socklen_t& size)
{
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // An abstract name starts after a NUL in the first byte of sun_path, which the zeroed struct
    // already holds. Its length must end exactly with the name, since further NULs would count as
    // part of it, while a path counts its terminating NUL. With sun_path at offset 2, a name of 34
    // characters gives 37 either way: 2 + 1 + 34 or 2 + 34 + 1.
    const std::size_t offset = address.abstract ? 1 : 0;
    address.name.copy(socketAddress.sun_path + offset, sizeof socketAddress.sun_path - 1 - offset);
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.name.size()
                                  + (address.abstract ? 0 : 1));
    return socketAddress;
}

// Bytes read from fd until the other end closes, or 200 when none comes
// within 10 s: a count that fits an exit status.
int BytesUntilClose(int fd)
{
    int total = 0;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1)
            return 200;
        char chunk[64];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return total;
        // Held at 199 so that a long answer cannot look like the 200 that stands for a timeout,
        // nor run past the 255 an exit status can hold.
        total = std::min(total + static_cast<int>(n), 199);
    }
}

// Another local user can reach an abstract name: it can take the name
// first, or ask the copy. It is neither believed nor answered (unless the
// caller works in that user's folder), and a socket in the user's runtime
// folder it cannot reach at all.
TEST_F(ControlSocketTest, AnotherUserIsNeitherBelievedNorAnswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs a process as another user, which needs root";
    const ControlAddress abstract = ControlAddressFor(m_dir, "");
    ASSERT_TRUE(abstract.abstract);
    socklen_t size = 0;
    const sockaddr_un abstractAddress = SocketAddressOf(abstract, size);

    // The stranger takes the name first and answers whoever comes: believed
    // only by a caller that names it as the folder's owner.
    const struct {
        const char* name;
        std::optional<uid_t> folderOwner; // the caller's
        ControlAsk status;
        std::vector<std::string> lines;
        int sent; // bytes the stranger got
    } callers[] = {
        {"the name taken first", std::nullopt, ControlAsk::Stranger, {}, 0},
        {"the stranger's copy in a folder of the stranger's", kStranger, ControlAsk::Answered, {"shown"}, 6},
    };
    for (const auto& caller : callers) {
        SCOPED_TRACE(caller.name);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // The child only makes system calls on values prepared before the fork, among them the
        // address and its size, and reports its result as its exit status.
        const pid_t stranger = AsStranger([&] {
            const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&abstractAddress), size) != 0
                || ::listen(listener, 4) != 0)
                return 121;
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "r", 1);
            pollfd waiting{listener, POLLIN, 0};
            if (::poll(&waiting, 1, 10000) != 1)
                return 122;
            const int called = ::accept(listener, nullptr, nullptr);
            // What it tells the caller, were it believed.
            ::send(called, "shown\n\n", 7, MSG_NOSIGNAL);
            return BytesUntilClose(called);
        });
        ::close(ready[1]);
        char byte = 0;
        // The child writes this byte only after listen succeeded, so the name is taken before the
        // parent tries it. The parent has closed its own write end, so if the child fails early
        // the read returns 0 at once instead of blocking.
        ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the stranger could not listen";
        ::close(ready[0]);

        EXPECT_FALSE(ControlListener::Listen(abstract)) << "the name is taken";
        const ControlReply reply = AskControlSocket(abstract, "raise", 10s, caller.folderOwner);
        EXPECT_EQ(reply.status, caller.status);
        EXPECT_EQ(reply.lines, caller.lines);
        EXPECT_EQ(ExitStatus(stranger), caller.sent) << "what the stranger was sent";
    }
    {
        SCOPED_TRACE("the stranger asks");
        const std::unique_ptr<ControlListener> listener = ControlListener::Listen(abstract);
        ASSERT_TRUE(listener);
        const pid_t stranger = AsStranger([&] {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&abstractAddress), size) != 0)
                return 121;
            ::send(socket, "raise\n", 6, MSG_NOSIGNAL);
            return BytesUntilClose(socket);
        });
        ASSERT_TRUE(Readable(listener->Fd(), 10000ms));
        // The stranger's whole line may be there already; the call is left out because of who sent
        // it, not because it is incomplete.
        EXPECT_TRUE(listener->TakeCalls().empty()) << "not taken";
        EXPECT_EQ(ExitStatus(stranger), 0) << "let go without an answer";
    }
    {
        SCOPED_TRACE("in the runtime folder");
        const ControlAddress inRuntime = ControlAddressFor(m_dir, MakeFolder("run", 0700));
        ASSERT_FALSE(inRuntime.abstract);
        const std::unique_ptr<ControlListener> listener = ControlListener::Listen(inRuntime);
        ASSERT_TRUE(listener);
        socklen_t fileSize = 0;
        const sockaddr_un fileAddress = SocketAddressOf(inRuntime, fileSize);
        const pid_t stranger = AsStranger([&] {
            const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
            return ::connect(socket, reinterpret_cast<const sockaddr*>(&fileAddress), fileSize) == 0 ? 0 : errno;
        });
        // The child passes its errno on as exit status. EACCES shows that the path lookup stopped
        // at a folder of mode 0700, before it came to the socket, and the listener below saw no
        // connection.
        EXPECT_EQ(ExitStatus(stranger), EACCES);
        EXPECT_FALSE(Readable(listener->Fd(), 0ms));
    }
}

// A service's runtime folder is its own: the socket there has one fixed
// name, whatever the length of the folder's path (an instance's name may be
// 238 characters long), and a socket file goes into no folder another user
// could write.
TEST_F(ControlSocketTest, AServicesSocketHasItsFixedNameInItsRuntimeFolderHoweverLongItsPath)
{
    // The variable may list several folders with colons between them, and the first one counts. If
    // that is empty or relative there is no address: ":/run/second" does not fall through to its
    // second folder.
    const struct {
        std::string given; // $RUNTIME_DIRECTORY
        std::optional<std::string> socket;
    } addresses[] = {
        {"/run/corvinet@home", "/run/corvinet@home/control"},
        {"/run/corvinet/", "/run/corvinet/control"},
        {"/run/first:/run/second", "/run/first/control"},
        {"", std::nullopt},
        {"run/corvinet", std::nullopt},
        {":/run/second", std::nullopt},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.given);
        const std::optional<ControlAddress> address = ServiceControlAddress(a.given);
        ASSERT_EQ(address.has_value(), a.socket.has_value());
        if (address) {
            EXPECT_EQ(address->name, *a.socket);
            EXPECT_FALSE(address->abstract);
        }
    }

    // With "corvinet@" the name has 247 characters, within the 255 a file name may have, yet the
    // path is far longer than sun_path. Listening and asking must therefore both work without
    // putting the whole path into a socket address.
    const std::string longest = MakeFolder("corvinet@" + std::string(238, 'n'), 0700);
    const ControlAddress inLongest = *ServiceControlAddress(longest);
    ASSERT_GT(inLongest.name.size(), sizeof(sockaddr_un::sun_path));
    {
        Copy copy(inLongest);
        ASSERT_TRUE(copy.listener);
        struct stat info {};
        ASSERT_EQ(::lstat(inLongest.name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // As a caller finds it, from the copy's record.
        const std::optional<ControlAddress> recorded
            = ReadControlAddressRecord(ControlAddressRecord(inLongest), "/any", ::geteuid());
        ASSERT_TRUE(recorded);
        auto request = copy.AnswerNext({"IP 203.0.113.7"});
        const ControlReply reply = AskControlSocket(*recorded, "status", 10s);
        EXPECT_EQ(reply.status, ControlAsk::Answered);
        EXPECT_EQ(reply.lines, std::vector<std::string>{"IP 203.0.113.7"});
        EXPECT_EQ(request.get(), "status");
        // A record that names it as another user's is not followed there.
        ControlAddress othersRecord = *recorded;
        // The socket is there and listening but belongs to this user and not to the next id, so
        // the caller must treat it as no copy without connecting.
        othersRecord.fileOwner = ::geteuid() + 1;
        EXPECT_EQ(AskControlSocket(othersRecord, "status", 2s).status, ControlAsk::NoCopy);
        EXPECT_FALSE(Readable(copy.listener->Fd(), 0ms)) << "nothing reached the copy";
    }
    struct stat gone {};
    EXPECT_NE(::lstat(inLongest.name.c_str(), &gone), 0) << "the socket went with the copy";

    struct Refused {
        const char* name;
        std::string folder;
    };
    std::vector<Refused> refused = {
        {"a folder its group may write", MakeFolder("group", 0770)},
        {"a folder anyone may write", MakeFolder("anyone", 0777)},
        {"no folder there", m_dir + "/missing"},
    };
    const std::string link = m_dir + "/link";
    // The link leads to the folder in which listening has just worked, so it can only be refused
    // for being a link.
    ASSERT_EQ(::symlink(longest.c_str(), link.c_str()), 0);
    refused.push_back({"a link to a folder", link});
    if (::geteuid() == 0) {
        const std::string others = MakeFolder("others", 0700);
        ASSERT_EQ(::chown(others.c_str(), kStranger, kStranger), 0);
        refused.push_back({"another user's folder", others});
    }
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_FALSE(ControlListener::Listen(*ServiceControlAddress(r.folder)));
    }
}

TEST(FolderLockProbe, AFlockLockIsFoundByItsFilesDeviceAndInodeAndAWaiterHoldsNone)
{
    // The columns that count are the kind of lock, the holder's process id and device:inode, with
    // the device in hex and the inode in decimal. A line with "->" is a process that waits, so
    // inode 1234 is held by 400 and not by 401. A holder of 0 is still a holder, though its
    // process cannot be seen from here. The inode 4294967296 is 2^32 and needs 64 bits.
    const std::string locks = "1: POSIX  ADVISORY  WRITE 300 fe:00:77 0 EOF\n"
                              "2: FLOCK  ADVISORY  WRITE 400 fe:00:1234 0 EOF\n"
                              "2: -> FLOCK  ADVISORY  WRITE 401 fe:00:1234 0 EOF\n"
                              "3: FLOCK  ADVISORY  WRITE 0 00:2f:55 0 EOF\n"
                              "4: OFDLCK ADVISORY  READ  -1 fe:00:88 0 EOF\n"
                              "5: -> FLOCK  ADVISORY  WRITE 500 fe:00:99 0 EOF\n"
                              "6: FLOCK  ADVISORY  WRITE 600 103:12:4294967296 0 EOF";
    const struct {
        const char* name;
        LockDevice device;
        std::uint64_t inode;
        std::optional<pid_t> holder;
    } cases[] = {
        {"held", {0xfe, 0}, 1234, 400},
        {"held out of sight", {0, 0x2f}, 55, 0},
        {"the same inode on another device", {0xfe, 1}, 1234, std::nullopt},
        {"another inode", {0xfe, 0}, 1235, std::nullopt},
        {"a POSIX lock", {0xfe, 0}, 77, std::nullopt},
        {"an open file description's lock", {0xfe, 0}, 88, std::nullopt},
        {"only waited for", {0xfe, 0}, 99, std::nullopt},
        {"a large device and inode, the last line", {0x103, 0x12}, 4294967296ULL, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlockHolderIn(locks, c.device, c.inode), c.holder);
    }
    // Lines cut short, or with a holder, device or inode that does not parse, must give no holder
    // rather than a part of a number.
    for (const std::string& broken :
         {std::string(), std::string("2: FLOCK"), std::string("2: FLOCK ADVISORY WRITE x fe:00:1234"),
          std::string("2: FLOCK ADVISORY WRITE 400 fe00:1234 0 EOF"),
          std::string("2: FLOCK ADVISORY WRITE 400 fe:00:12x4 0 EOF")})
        EXPECT_EQ(FlockHolderIn(broken, {0xfe, 0}, 1234), std::nullopt) << broken;

    // Here the device is in decimal, unlike in the lock table, so 254:0 is the fe:00 above. The
    // first field is the mount's id and must match as a whole: 2 finds nothing, although 21 begins
    // with it.
    const std::string mountInfo = "21 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
                                  "35 21 0:48 /@home /home rw shared:2 - btrfs /dev/vdb rw\n"
                                  "36 21 0:31 / /tmp rw - tmpfs tmpfs rw";
    EXPECT_EQ(MountDeviceIn(mountInfo, 21), (LockDevice{254, 0}));
    EXPECT_EQ(MountDeviceIn(mountInfo, 35), (LockDevice{0, 48}));
    EXPECT_EQ(MountDeviceIn(mountInfo, 36), (LockDevice{0, 31}));
    EXPECT_EQ(MountDeviceIn(mountInfo, 2), std::nullopt);
    EXPECT_EQ(MountDeviceIn("21 1 254 / / rw - ext4 /dev/vda rw", 21), std::nullopt);
}

// The probe finds a copy's lock without trying it: a copy that starts
// meanwhile still takes the lock.
TEST_F(ControlSocketTest, TheFolderLockIsSeenHeldWithoutBeingTried)
{
    const std::string work = MakeFolder("work", 0700);
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    EXPECT_EQ(FolderLockHolder(), std::nullopt) << "no lock file";
    const int file = ::open(kFolderLockFile, O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    EXPECT_EQ(FolderLockHolder(), std::nullopt) << "not locked";
    ASSERT_EQ(::flock(file, LOCK_EX | LOCK_NB), 0);
    // The probe reports the process that took the lock even when that is the asking process
    // itself.
    EXPECT_EQ(FolderLockHolder(), ::getpid());
    ASSERT_EQ(::flock(file, LOCK_UN), 0);
    EXPECT_EQ(FolderLockHolder(), std::nullopt) << "let go";

    // Probed over and over while copies start: each start takes the lock.
    std::atomic<bool> probing{true};
    // If a probe took the lock even for a moment, one of the non-blocking attempts below could
    // meet it and fail. Many probes against 200 starts give that a chance to show.
    std::thread prober([&probing] {
        while (probing.load())
            FolderLockHolder();
    });
    for (int start = 0; start < 200; ++start) {
        const int copy = ::open(kFolderLockFile, O_RDWR | O_CLOEXEC);
        // An EXPECT, since an ASSERT would return from the test with the prober still running, and
        // destroying a thread that was not joined ends the program. Closing the only descriptor of
        // this open file drops its lock, so the next start finds it free.
        EXPECT_EQ(::flock(copy, LOCK_EX | LOCK_NB), 0) << "start " << start;
        ::close(copy);
    }
    probing.store(false);
    // Joined before the folder is changed back, because the prober looks for the lock file in the
    // current folder.
    prober.join();
    ::close(file);
    ASSERT_EQ(::chdir(before), 0);
}

} // namespace
