#include "core/output_sink.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <thread>
#include <utility>

struct OutputSink::State {
    int fd;
    int reportFd;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::size_t lost = 0;
    bool writing = false;
    bool broken = false;
    bool quit = false;
    bool started = false;

    // False when the output failed for good.
    static bool WriteAll(int to, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(to, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The writer thread holds the state itself, so a stalled write may
    // outlive the sink.
    static void Write(const std::shared_ptr<State>& self)
    {
        std::unique_lock lock(self->mutex);
        for (;;) {
            self->changed.wait(lock, [&] { return self->quit || !self->queue.empty(); });
            if (self->queue.empty())
                return;
            std::string batch;
            for (const std::string& line : self->queue)
                batch += line;
            self->queue.clear();
            self->queuedBytes = 0;
            self->writing = true;
            lock.unlock();
            const bool written = WriteAll(self->fd, batch);
            lock.lock();
            self->writing = false;
            if (!written) {
                self->broken = true;
                self->queue.clear();
                self->queuedBytes = 0;
            } else if (self->lost > 0) {
                const std::string note = "corvinet: " + std::to_string(std::exchange(self->lost, 0))
                    + " lines of the log could not be written to standard output\n";
                lock.unlock();
                WriteAll(self->reportFd, note);
                lock.lock();
            }
            self->changed.notify_all();
        }
    }
};

OutputSink::OutputSink(int fd, int reportFd) : m_state(std::make_shared<State>())
{
    m_state->fd = fd;
    m_state->reportFd = reportFd;
}

OutputSink::~OutputSink()
{
    Drain(kEndWait);
    const std::lock_guard lock(m_state->mutex);
    m_state->quit = true;
    m_state->changed.notify_all();
}

namespace {

// Whether a write of size bytes can go out at once. An output that says it
// takes data has room for at least a page of it (a pipe's free buffer, a
// socket's half-empty send buffer, a terminal's buffer below its wake-up
// mark; a file always), so a line up to a page never waits there.
bool TakesAtOnce(int fd, std::size_t size)
{
    constexpr std::size_t kPage = 4096;
    if (size > kPage)
        return false;
    pollfd ready{fd, POLLOUT, 0};
    return ::poll(&ready, 1, 0) == 1 && ready.revents == POLLOUT;
}

} // namespace

void OutputSink::WriteLine(std::string line)
{
    State& state = *m_state;
    const std::lock_guard lock(state.mutex);
    if (state.broken)
        return;
    // Nothing waits and the output has room: the line goes out here, and the
    // writer thread is needed only once the output has stalled.
    if (state.queue.empty() && !state.writing && TakesAtOnce(state.fd, line.size())) {
        state.broken = !State::WriteAll(state.fd, line);
        return;
    }
    if (state.queuedBytes + line.size() > kQueueBytes) {
        ++state.lost;
        return;
    }
    state.queuedBytes += line.size();
    state.queue.push_back(std::move(line));
    if (!state.started) {
        // Started with the first line, and never joined: a write that never
        // returns must not hold up the program's end.
        state.started = true;
        std::thread([self = m_state] { State::Write(self); }).detach();
    }
    state.changed.notify_all();
}

bool OutputSink::Drain(std::chrono::milliseconds limit)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, limit, [&] { return state.queue.empty() && !state.writing; });
}
