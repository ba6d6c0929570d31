// Lines to an output that stalls or breaks: the writer never waits, drops
// what no longer fits, and says how much it lost once the output moves.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "core/output_sink.h"

namespace {

using namespace std::chrono_literals;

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
    std::string Take() const
    {
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string bytes;
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
        return bytes;
    }
    int fds[2] = {-1, -1};
};

// Fills the pipe until a write would wait; the bytes it took.
std::size_t Fill(int fd)
{
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(fd, filler.data(), filler.size())) > 0;)
        filled += static_cast<std::size_t>(n);
    ::fcntl(fd, F_SETFL, 0);
    return filled;
}

TEST(OutputSink, AStalledOutputNeverHoldsUpTheWriterAndTheLossIsCountedOnceItMoves)
{
    Pipe out;
    Pipe report;
    const std::size_t filled = Fill(out.fds[1]);
    OutputSink sink(out.fds[1], report.fds[1]);
    const std::string line(1000, 'a');
    // Twice what the sink holds, to an output that takes nothing: no call waits.
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = 2 * OutputSink::kQueueBytes / (line.size() + 1);
    for (std::size_t i = 0; i < lines; ++i)
        sink.WriteLine(line + "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(sink.Drain(50ms));

    // The reader comes back: what waited goes out, and one line says what did not.
    std::string written;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!sink.Drain(10ms) && std::chrono::steady_clock::now() < until)
        written += out.Take();
    written += out.Take();
    const std::string note = report.Take();
    const std::string prefix = "corvinet: ";
    const std::string suffix = " lines of the log could not be written to standard output\n";
    ASSERT_EQ(note.rfind(prefix, 0), 0u) << note;
    ASSERT_GT(note.size(), prefix.size() + suffix.size());
    ASSERT_EQ(note.substr(note.size() - suffix.size()), suffix) << note;
    const std::size_t lost = std::stoul(note.substr(prefix.size()));
    // At least what the sink holds went out after the filler, whole lines only.
    EXPECT_LE(lost, lines - OutputSink::kQueueBytes / (line.size() + 1));
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(written.size(), filled + (lines - lost) * (line.size() + 1));
}

TEST(OutputSink, LinesGoOutWholeAndInOrderAndABrokenOutputTakesNoMore)
{
    Pipe out;
    Pipe report;
    {
        OutputSink sink(out.fds[1], report.fds[1]);
        for (int i = 0; i < 100; ++i)
            sink.WriteLine("line " + std::to_string(i) + "\n");
        EXPECT_TRUE(sink.Drain(10s));
    }
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(out.Take(), expected);

    // The reader went away: the writes fail, the writer goes on, nobody is
    // told. The program ignores SIGPIPE; so does this test.
    std::signal(SIGPIPE, SIG_IGN);
    ::close(std::exchange(out.fds[0], -1));
    OutputSink sink(out.fds[1], report.fds[1]);
    sink.WriteLine("lost\n");
    EXPECT_TRUE(sink.Drain(10s));
    sink.WriteLine("lost too\n");
    EXPECT_TRUE(sink.Drain(10s));
    EXPECT_EQ(report.Take(), "");
}

} // namespace
