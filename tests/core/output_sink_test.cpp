// Lines to an output that stalls or breaks: the writer never waits, drops
// what no longer fits, and says how much it lost once the output moves.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/output_sink.h"

namespace {

using namespace std::chrono_literals;

// A write that waits for a reader who never comes waits for ever: any bound
// far above a loaded machine's scheduling noise tells the two apart.
constexpr auto kNeverWaits = 1s;

struct Pipe {
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe()
    {
        for (const int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Everything the pipe holds now.
    std::string Take() const { return TakeFrom(fds[0]); }
    static std::string TakeFrom(int fd)
    {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string bytes;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int fds[2] = {-1, -1};
};

// Fills the pipe until a write would wait; the bytes it took. The pipe's
// description stays non-blocking when asked, as a parent may leave it.
std::size_t Fill(int fd, bool leaveNonBlocking = false)
{
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(fd, filler.data(), filler.size())) > 0;)
        filled += static_cast<std::size_t>(n);
    if (!leaveNonBlocking)
        ::fcntl(fd, F_SETFL, 0);
    return filled;
}

OutputSink::LossNote NoteOf(LostLines lines)
{
    return [lines](std::size_t lost) { return LostLinesNote(lines, lost) + "\n"; };
}

// Reads from fd until the sink has nothing left, at most 10 s.
std::string ReadWhileDraining(OutputSink& sink, int fd)
{
    std::string read;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!sink.Drain(10ms) && std::chrono::steady_clock::now() < until)
        read += Pipe::TakeFrom(fd);
    return read + Pipe::TakeFrom(fd);
}

// The count in a note "corvinet: N <what>\n"; 0 when text holds no such note.
std::size_t CountIn(const std::string& text, const std::string& what)
{
    const std::string prefix = "corvinet: ";
    const std::size_t at = text.find(prefix);
    if (at == std::string::npos || text.find(" " + what + "\n", at) == std::string::npos)
        return 0;
    return std::stoul(text.substr(at + prefix.size()));
}

const std::string kStdoutLoss = "lines of the log could not be written to standard output";
const std::string kStderrLoss = "messages could not be written to standard error";

class OutputSinkTest : public ::testing::Test {
protected:
    // The program ignores SIGPIPE; so do its tests, whose writer threads may
    // outlive a pipe.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(OutputSinkTest, AStalledOutputNeverHoldsUpTheWriterAndTheLossIsCountedOnceItMoves)
{
    const struct {
        const char* name;
        bool nonBlocking;   // the output's description set O_NONBLOCK by whoever started the program
        bool reportsItself; // standard error tells its own losses; standard output's go there
    } cases[] = {
        {"blocking standard output", false, false},
        {"non-blocking standard output", true, false},
        {"non-blocking standard error", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe out;
        Pipe report;
        const std::size_t filled = Fill(out.fds[1], c.nonBlocking);
        OutputSink reportSink(report.fds[1], NoteOf(LostLines::MessagesOnStandardError));
        const LostLines lines = c.reportsItself ? LostLines::MessagesOnStandardError : LostLines::LogOnStandardOutput;
        const std::string what = c.reportsItself ? kStderrLoss : kStdoutLoss;
        auto sink = c.reportsItself ? std::make_unique<OutputSink>(out.fds[1], NoteOf(lines))
                                    : std::make_unique<OutputSink>(out.fds[1], NoteOf(lines), reportSink);
        const std::string line(1000, 'a');
        // Twice what the sink holds, to an output that takes nothing: no call waits.
        const std::size_t count = 2 * OutputSink::kQueueBytes / (line.size() + 1);
        for (std::size_t i = 0; i < count; ++i) {
            const auto started = std::chrono::steady_clock::now();
            sink->WriteLine(line + "\n");
            ASSERT_LT(std::chrono::steady_clock::now() - started, kNeverWaits) << "line " << i;
        }
        EXPECT_FALSE(sink->Drain(50ms));

        // The reader comes back: what waited goes out, and one line says what did not.
        std::string written = ReadWhileDraining(*sink, out.fds[0]);
        ASSERT_TRUE(written.substr(0, filled) == std::string(filled, 'x')) << "the filler came back cut";
        written.erase(0, filled);
        ASSERT_TRUE(reportSink.Drain(10s));
        std::string note
            = c.reportsItself ? written.substr(written.rfind('\n', written.size() - 2) + 1) : report.Take();
        const std::size_t lost = CountIn(note, what);
        ASSERT_GT(lost, 0u) << note;
        EXPECT_EQ(note, LostLinesNote(lines, lost) + "\n");
        if (c.reportsItself)
            written.erase(written.size() - note.size());
        // At least what the sink holds went out after the filler, whole lines only.
        EXPECT_LE(lost, count - OutputSink::kQueueBytes / (line.size() + 1));
        std::string expected;
        for (std::size_t i = 0; i < count - lost; ++i)
            expected += line + "\n";
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "lines cut or mixed";

        // The output that moved again takes the next lines, and the loss is told once.
        sink->WriteLine("later\n");
        EXPECT_EQ(ReadWhileDraining(*sink, out.fds[0]), "later\n");
        EXPECT_EQ(report.Take(), "");
    }
}

TEST_F(OutputSinkTest, LinesLostToAnOutputThatNeverMovesAgainAreToldAtTheEndOnTheReportingOne)
{
    Pipe out;
    Pipe report;
    Fill(out.fds[1]);
    OutputSink reportSink(report.fds[1], NoteOf(LostLines::MessagesOnStandardError));
    const std::string line(1000, 'a');
    const std::size_t count = 2 * OutputSink::kQueueBytes / (line.size() + 1);
    {
        OutputSink sink(out.fds[1], NoteOf(LostLines::LogOnStandardOutput), reportSink);
        for (std::size_t i = 0; i < count; ++i)
            sink.WriteLine(line + "\n");
        EXPECT_EQ(report.Take(), "");
    }
    ASSERT_TRUE(reportSink.Drain(10s));
    const std::string note = report.Take();
    const std::size_t lost = CountIn(note, kStdoutLoss);
    EXPECT_GT(lost, 0u) << note;
    EXPECT_LE(lost, count - OutputSink::kQueueBytes / (line.size() + 1));
    EXPECT_EQ(note, LostLinesNote(LostLines::LogOnStandardOutput, lost) + "\n");
}

// A terminal says it has room while a page written into it waits for its
// reader: the caller still never waits, and every line comes out whole.
TEST_F(OutputSinkTest, AnUnreadTerminalNeverHoldsUpTheWriter)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    // As a terminal starts: its line ends turned into CR LF, which is where
    // a blocking write waits.
    const char* const name = ::ptsname(master);
    const int terminal = name ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (terminal < 0) {
        const int error = errno;
        ::close(master);
        GTEST_SKIP() << "needs a terminal, and its end " << (name ? name : "(none)")
                     << " cannot be opened: " << std::strerror(error) << " (no /dev/pts mounted here?)";
    }

    Pipe report;
    OutputSink reportSink(report.fds[1], NoteOf(LostLines::MessagesOnStandardError));
    std::vector<std::string> lines;
    {
        OutputSink sink(terminal, NoteOf(LostLines::LogOnStandardOutput), reportSink);
        // A writer that waits for the reader is let go after a while, so
        // that the test fails instead of hanging.
        std::atomic<bool> written{false};
        std::thread rescue([&] {
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!written && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(10ms);
            while (!written) {
                Pipe::TakeFrom(master);
                std::this_thread::sleep_for(10ms);
            }
        });
        for (int i = 0; i < 64; ++i) {
            std::string line = std::to_string(1000 + i) + std::string(4096 - 5, '.') + "\n";
            const auto started = std::chrono::steady_clock::now();
            sink.WriteLine(line);
            EXPECT_LT(std::chrono::steady_clock::now() - started, kNeverWaits) << "line " << i;
            lines.push_back(std::move(line));
        }
        written = true;
        rescue.join();
        // The reader comes: the lines that were kept arrive whole, in order.
        std::string arrived;
        for (const char c : ReadWhileDraining(sink, master)) {
            if (c != '\r')
                arrived += c;
        }
        ASSERT_TRUE(reportSink.Drain(10s));
        const std::size_t lost = CountIn(report.Take(), kStdoutLoss);
        EXPECT_GT(lost, 0u);
        ASSERT_EQ(arrived.size(), (lines.size() - lost) * 4096);
        std::size_t next = 0;
        for (std::size_t at = 0; at < arrived.size(); at += 4096) {
            const std::string line = arrived.substr(at, 4096);
            while (next < lines.size() && lines[next] != line)
                ++next;
            ASSERT_LT(next, lines.size()) << "a line cut or out of order at " << at;
            ++next;
        }
    }
    ::close(terminal);
    ::close(master);
}

TEST_F(OutputSinkTest, ALineLongerThanTheQueueArrivesWhole)
{
    const std::string line = std::string(70 * 1024, 'l') + "\n";
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "into a full pipe" : "into an empty pipe");
        Pipe out;
        Pipe report;
        const std::size_t filled = full ? Fill(out.fds[1]) : 0;
        OutputSink reportSink(report.fds[1], NoteOf(LostLines::MessagesOnStandardError));
        OutputSink sink(out.fds[1], NoteOf(LostLines::LogOnStandardOutput), reportSink);
        const auto started = std::chrono::steady_clock::now();
        sink.WriteLine(line);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kNeverWaits);
        const std::string written = ReadWhileDraining(sink, out.fds[0]);
        EXPECT_EQ(written.size(), filled + line.size());
        EXPECT_TRUE(written == std::string(filled, 'x') + line) << "the line arrived cut or mixed";
        sink.WriteLine("next\n");
        EXPECT_EQ(ReadWhileDraining(sink, out.fds[0]), "next\n");
        ASSERT_TRUE(reportSink.Drain(10s));
        EXPECT_EQ(report.Take(), "");
    }
}

TEST_F(OutputSinkTest, LinesGoOutWholeAndInOrderAndABrokenOutputTakesNoMore)
{
    Pipe out;
    Pipe report;
    OutputSink reportSink(report.fds[1], NoteOf(LostLines::MessagesOnStandardError));
    {
        OutputSink sink(out.fds[1], NoteOf(LostLines::LogOnStandardOutput), reportSink);
        for (int i = 0; i < 100; ++i)
            sink.WriteLine("line " + std::to_string(i) + "\n");
        EXPECT_TRUE(sink.Drain(10s));
    }
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(out.Take(), expected);

    // The reader went away: the writes fail, the writer goes on, nobody is
    // told.
    ::close(std::exchange(out.fds[0], -1));
    {
        OutputSink sink(out.fds[1], NoteOf(LostLines::LogOnStandardOutput), reportSink);
        sink.WriteLine("lost\n");
        EXPECT_TRUE(sink.Drain(10s));
        sink.WriteLine("lost too\n");
        EXPECT_TRUE(sink.Drain(10s));
    }
    EXPECT_TRUE(reportSink.Drain(10s));
    EXPECT_EQ(report.Take(), "");
}

} // namespace
