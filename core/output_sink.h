#pragma once
// Finished lines to an output that may stall or break (standard output into
// a pipe nobody reads, a terminal on hold, a reader that went away), written
// so that the caller never waits for it, whatever the output is. A line goes
// out at once as far as the output takes it without waiting; what it does
// not take goes out in order on a thread of their own, started only once the
// output first stalls. Up to kQueueBytes wait while the output takes nothing
// (a longer line is taken whole when nothing else waits); the lines beyond
// are dropped and counted, and one note says how many once the output moves
// again, or at the end on the output that reports them when that one can
// take it. An output that asks to be tried later (EAGAIN: a descriptor that
// whoever started the program left non-blocking) is tried again once it has
// room; one that fails for good (EPIPE, EBADF...) takes no more lines,
// without a word.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Which lines an output loses, for the note that counts them.
enum class LostLines {
    LogOnStandardOutput,
    MessagesOnStandardError,
};

// "corvinet: N lines of the log could not be written to standard output",
// without a line end.
std::string LostLinesNote(LostLines lines, std::size_t lost);

class OutputSink {
public:
    static constexpr std::size_t kQueueBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kEndWait{200};

    // The finished line, its line end included, that reports lost lines.
    using LossNote = std::function<std::string(std::size_t lost)>;

    // Reports its lost lines on its own output.
    OutputSink(int fd, LossNote note);
    // Reports them through report, which it keeps alive for as long as it
    // may need it.
    OutputSink(int fd, LossNote note, const OutputSink& report);
    // Waits at most kEndWait for what waits to go out, and hands a count of
    // lost lines not yet reported to report; a stalled output is left behind
    // with its lines.
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // One finished line, its line end included.
    void WriteLine(std::string line);

    // Waits at most limit until every line given so far has gone out (or
    // was dropped); true when they have.
    bool Drain(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
