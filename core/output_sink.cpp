#include "core/output_sink.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

std::string LostLinesNote(LostLines lines, std::size_t lost)
{
    switch (lines) {
    case LostLines::LogOnStandardOutput:
        return "corvinet: " + std::to_string(lost) + " lines of the log could not be written to standard output";
    case LostLines::MessagesOnStandardError:
        return "corvinet: " + std::to_string(lost) + " messages could not be written to standard error";
    }
    return {};
}

namespace {

// How the caller's thread may write without ever waiting. poll's "room"
// does not tell how much: a terminal says it has room while a blocking
// write of a page into it waits for its reader.
enum class Route {
    File,     // a regular file or a device such as /dev/null, which takes all at once
    Socket,   // send with MSG_DONTWAIT
    Private,  // a pipe or terminal, through a non-blocking description of its own
    Unproven, // none of these: only the writer thread writes
};

// A description of fd's pipe or terminal of the program's own, set
// non-blocking: the one fd names is shared with whoever started the
// program, which must not find it changed.
int OpenPrivateDescription(int fd)
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

bool Later(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

} // namespace

struct OutputSink::State {
    State(int outputFd, LossNote lossNote, std::shared_ptr<State> reportTo)
        : fd(outputFd), note(std::move(lossNote)), report(std::move(reportTo))
    {
    }
    ~State()
    {
        if (privateFd >= 0)
            ::close(privateFd);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const int fd;
    const LossNote note;
    const std::shared_ptr<State> report; // null: this output itself

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::size_t lost = 0;
    bool writing = false;
    bool broken = false;
    bool quit = false;
    bool started = false;
    bool prepared = false;
    Route route = Route::Unproven;
    int privateFd = -1;

    // Looked at with the first line, so that a sink that never writes costs nothing.
    void Prepare()
    {
        prepared = true;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) {
            route = Route::File; // a closed one fails at the first write, as it should
        } else if (S_ISSOCK(info.st_mode)) {
            route = Route::Socket;
        } else if (S_ISFIFO(info.st_mode) || ::isatty(fd)) {
            privateFd = OpenPrivateDescription(fd);
            route = privateFd >= 0 ? Route::Private : Route::Unproven;
        } else {
            route = Route::File;
        }
    }

    int WaitableFd() const { return privateFd >= 0 ? privateFd : fd; }

    // One system call: what the output took, or -1 and errno.
    ssize_t WriteOnce(std::string_view bytes) const
    {
        if (route == Route::Socket)
            return ::send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        return ::write(WaitableFd(), bytes.data(), bytes.size());
    }

    // As much as the output takes without waiting; false when it failed for good.
    bool WriteWithoutWaiting(std::string_view& bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t n = WriteOnce(bytes);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return n < 0 && Later(errno);
            }
        }
        return true;
    }

    // All of it, waiting for room as long as it takes; false when the
    // output failed for good.
    bool WriteAll(std::string_view bytes) const
    {
        bool roomPromised = false;
        while (!bytes.empty()) {
            const ssize_t n = WriteOnce(bytes);
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                roomPromised = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0 || !Later(errno))
                return false;
            // An output that says it has room and then takes nothing is
            // asked again a little later rather than at once, over and over.
            if (roomPromised)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pollfd room{WaitableFd(), POLLOUT, 0};
            while (::poll(&room, 1, -1) < 0 && errno == EINTR) {
            }
            roomPromised = true;
        }
        return true;
    }

    void Enqueue(const std::shared_ptr<State>& self, std::string line)
    {
        queuedBytes += line.size();
        queue.push_back(std::move(line));
        if (!started) {
            // Started once the output first stalls, and never joined: a
            // write that never returns must not hold up the program's end.
            started = true;
            std::thread([self] { Write(self); }).detach();
        }
        changed.notify_all();
    }

    static void Put(const std::shared_ptr<State>& self, std::string line)
    {
        State& state = *self;
        const std::lock_guard lock(state.mutex);
        if (state.broken)
            return;
        if (!state.prepared)
            state.Prepare();
        // Nothing waits: the line goes out here as far as the output takes it.
        if (state.queue.empty() && !state.writing && state.route != Route::Unproven) {
            std::string_view rest = line;
            if (!state.WriteWithoutWaiting(rest)) {
                state.broken = true;
                return;
            }
            // A line begun is finished, however long: the thread takes the rest.
            if (!rest.empty())
                state.Enqueue(self, std::string(rest));
            return;
        }
        // A line longer than the queue still goes when nothing else waits.
        if (state.queuedBytes > 0 && state.queuedBytes + line.size() > kQueueBytes) {
            ++state.lost;
            return;
        }
        state.Enqueue(self, std::move(line));
    }

    // The count of lost lines, on this output or the report's; called with
    // the lock held, which it may let go of meanwhile.
    void Report(std::unique_lock<std::mutex>& lock, const std::shared_ptr<State>& self)
    {
        if (lost == 0)
            return;
        std::string line = note(std::exchange(lost, 0));
        if (report) {
            lock.unlock();
            Put(report, std::move(line));
            lock.lock();
        } else {
            Enqueue(self, std::move(line));
        }
    }

    // The writer thread holds the state itself, so a stalled write may
    // outlive the sink.
    static void Write(const std::shared_ptr<State>& self)
    {
        State& state = *self;
        std::unique_lock lock(state.mutex);
        for (;;) {
            state.changed.wait(lock, [&] { return state.quit || !state.queue.empty(); });
            if (state.queue.empty())
                return;
            std::string batch;
            for (const std::string& line : state.queue)
                batch += line;
            state.queue.clear();
            state.queuedBytes = 0;
            state.writing = true;
            lock.unlock();
            const bool written = state.WriteAll(batch);
            lock.lock();
            state.writing = false;
            if (!written) {
                state.broken = true;
                state.queue.clear();
                state.queuedBytes = 0;
            } else {
                state.Report(lock, self);
            }
            state.changed.notify_all();
        }
    }
};

OutputSink::OutputSink(int fd, LossNote note) : m_state(std::make_shared<State>(fd, std::move(note), nullptr)) {}

OutputSink::OutputSink(int fd, LossNote note, const OutputSink& report)
    : m_state(std::make_shared<State>(fd, std::move(note), report.m_state))
{
}

OutputSink::~OutputSink()
{
    Drain(kEndWait);
    std::unique_lock lock(m_state->mutex);
    // Lines lost to an output that never moved again are still told where
    // they can be: on the output that reports them.
    if (m_state->report && !m_state->broken)
        m_state->Report(lock, m_state);
    m_state->quit = true;
    m_state->changed.notify_all();
}

void OutputSink::WriteLine(std::string line) { State::Put(m_state, std::move(line)); }

bool OutputSink::Drain(std::chrono::milliseconds limit)
{
    State& state = *m_state;
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, limit, [&] { return state.queue.empty() && !state.writing; });
}
