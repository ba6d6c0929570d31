#pragma once
// Finished lines to an output that may stall or break (standard output into
// a pipe nobody reads, a terminal on hold, a reader that went away), written
// so that the caller never waits for it. A line goes out at once while the
// output has room for it; once it has none, the lines go out in order on a
// thread of their own, up to kQueueBytes of them wait while the output takes
// nothing, the rest are dropped and counted, and once it moves again one line
// on the report output says how many were lost. An output that fails
// for good (EPIPE, EBADF...) takes no more lines, without a word.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <unistd.h>

class OutputSink {
public:
    static constexpr std::size_t kQueueBytes = 64 * 1024;

    explicit OutputSink(int fd = STDOUT_FILENO, int reportFd = STDERR_FILENO);
    // Waits at most kEndWait for what waits to go out; a stalled output is
    // left behind with it.
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    static constexpr std::chrono::milliseconds kEndWait{200};

    // One finished line, its line end included.
    void WriteLine(std::string line);

    // Waits at most limit until every line given so far has gone out (or
    // was dropped); true when they have.
    bool Drain(std::chrono::milliseconds limit);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
