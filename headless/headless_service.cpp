#include "headless/headless_service.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/timerfd.h>
#include <unistd.h>

#include "core/codepage.h"
#include "core/network_library.h"
#include "core/updater.h"

namespace {

// The signal handler's only ways out: a byte in the wake pipe for the loop,
// and the updater's abort for a request in flight. The request runs inside
// the loop's own call, so the loop could notice a signal only after it; the
// abort ends it at once instead, and it is nothing but atomic stores, which
// a handler may make on whichever thread the signal lands (libcurl's
// resolver thread included). A watcher thread would do the same at the cost
// of a thread in every run.
std::atomic<Updater*> g_abortTarget{nullptr};
int g_wakeWrite = -1;
volatile std::sig_atomic_t g_stopRequested = 0;
static_assert(std::atomic<Updater*>::is_always_lock_free);

extern "C" void OnSignal(int signal)
{
    const int savedErrno = errno;
    if (signal != SIGHUP) {
        g_stopRequested = 1;
        if (Updater* updater = g_abortTarget.load())
            updater->Abort();
    }
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(g_wakeWrite, &byte, 1);
    errno = savedErrno;
}

void WriteAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A closed or full standard output loses only the copy: log.inf has the entry.
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

void SayConfigProblem(const FileProblem& problem)
{
    if (problem.error == FileError::ConfigMissing)
        std::fprintf(stderr,
                     "corvinet: cannot open the settings file %s; write it, or save the settings there once "
                     "from the window\n",
                     problem.path.c_str());
    else
        std::fprintf(stderr, "corvinet: cannot read the settings file %s\n", problem.path.c_str());
}

namespace {

// Log entries to standard output, one UTF-8 line each; the tick timer as a timerfd.
class HeadlessFrontEnd final : public UpdaterEvents, public TickTimer {
public:
    HeadlessFrontEnd() : m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}
    ~HeadlessFrontEnd() override
    {
        if (m_timerFd >= 0)
            ::close(m_timerFd);
    }
    HeadlessFrontEnd(const HeadlessFrontEnd&) = delete;
    HeadlessFrontEnd& operator=(const HeadlessFrontEnd&) = delete;

    int TimerFd() const { return m_timerFd; }

    void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>&) override
    {
        const Text& line = append.entry.line;
        std::string utf8 = AnsiToUtf8(line.mid(0, line.length() - 2));
        utf8 += '\n';
        WriteAll(STDOUT_FILENO, utf8);
    }
    void ZoneListRead(const std::vector<Text>&) override {}
    void SettingsLoaded(const Settings&) override {}
    void StatusChanged(const UpdaterStatus&) override {}

    void Arm(int milliseconds) override
    {
        itimerspec when{};
        const long ms = milliseconds > 0 ? milliseconds : 0;
        when.it_value.tv_sec = ms / 1000;
        // A zero time would disarm the timer instead of running it out at once.
        when.it_value.tv_nsec = ms > 0 ? (ms % 1000) * 1000000L : 1;
        ::timerfd_settime(m_timerFd, 0, &when, nullptr);
    }
    void Stop() override
    {
        const itimerspec never{};
        ::timerfd_settime(m_timerFd, 0, &never, nullptr);
    }

    // True when the timer ran out since it was last armed.
    bool TakeExpiry()
    {
        std::uint64_t expirations = 0;
        return ::read(m_timerFd, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations);
    }

private:
    int m_timerFd;
};

// The signals go to the wake pipe (and the abort) for as long as this lives.
class SignalRoute {
public:
    SignalRoute()
    {
        if (::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        g_wakeWrite = m_pipe[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals)
            sigaddset(&action.sa_mask, signal);
        for (const int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
        // A reader that went away must not end the service; see WriteAll.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~SignalRoute()
    {
        for (const int signal : kSignals)
            std::signal(signal, SIG_DFL);
        g_wakeWrite = -1;
        for (const int fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SignalRoute(const SignalRoute&) = delete;
    SignalRoute& operator=(const SignalRoute&) = delete;

    bool Ready() const { return m_pipe[0] >= 0; }
    int WakeFd() const { return m_pipe[0]; }

    // The signals that came since the last call: whether a reload was asked for.
    bool TakeReload()
    {
        bool reload = false;
        unsigned char bytes[64];
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(m_pipe[0], bytes, sizeof bytes);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                reload = reload || bytes[i] == SIGHUP;
        }
        return reload;
    }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int m_pipe[2] = {-1, -1};
};

// Aborts through the handler only while the updater lives.
class AbortTarget {
public:
    explicit AbortTarget(Updater& updater) { g_abortTarget.store(&updater); }
    ~AbortTarget() { g_abortTarget.store(nullptr); }
    AbortTarget(const AbortTarget&) = delete;
    AbortTarget& operator=(const AbortTarget&) = delete;
};

int RunOnce(Updater& updater)
{
    // A run from cron checks whatever the automatic period says; with the
    // period at 0 the tick would do nothing at all.
    if (updater.CurrentSettings().checkMinutes <= 0) {
        Settings settings = updater.CurrentSettings();
        settings.checkMinutes = 1;
        updater.ApplySettings(settings);
    }
    const TickOutcome tick = updater.PeriodicTick();
    if (g_stopRequested || !tick.addressFound)
        return 1;
    if (tick.sync && tick.sync->result != SyncOutcome::Result::Complete)
        return 1;
    return 0;
}

// A service that will never check would otherwise sit there without a word.
void SayIfIdle(const Updater& updater)
{
    if (updater.CurrentSettings().checkMinutes <= 0)
        std::fputs("corvinet: <check_t> is 0 in config.ini: no automatic checks until it is set and the "
                   "service reloaded (SIGHUP)\n",
                   stderr);
}

int RunService(Updater& updater, HeadlessFrontEnd& frontEnd, SignalRoute& signals)
{
    SayIfIdle(updater);
    while (!g_stopRequested) {
        // Between operations the program holds no file open.
        updater.Log().ReleaseFile();
        pollfd fds[2] = {{frontEnd.TimerFd(), POLLIN, 0}, {signals.WakeFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "corvinet: waiting for the timer failed: %s\n", std::strerror(errno));
            return 1;
        }
        const bool reload = (fds[1].revents & POLLIN) != 0 && signals.TakeReload();
        if (g_stopRequested)
            break;
        if (reload) {
            // As after a save: the settings in force, and the first tick in 50 ms.
            if (const std::optional<FileProblem> problem = updater.LoadConfig())
                SayConfigProblem(*problem);
            else
                SayIfIdle(updater);
        }
        if ((fds[0].revents & POLLIN) != 0 && frontEnd.TakeExpiry())
            updater.PeriodicTick();
    }
    return 0;
}

} // namespace

int RunHeadless(HeadlessRun run)
{
    SignalRoute signals;
    if (!signals.Ready()) {
        std::fprintf(stderr, "corvinet: cannot set up signal handling: %s\n", std::strerror(errno));
        return 1;
    }
    HeadlessFrontEnd frontEnd;
    if (frontEnd.TimerFd() < 0) {
        std::fprintf(stderr, "corvinet: cannot make a timer: %s\n", std::strerror(errno));
        return 1;
    }
    if (!StartNetworkLibrary()) {
        std::fprintf(stderr, "corvinet: the network library (libcurl) could not start\n");
        return 1;
    }

    int status = 0;
    {
        std::unique_ptr<CurlHttpSession> session = CurlHttpSession::Open();
        if (!session) {
            std::fprintf(stderr, "corvinet: the network library (libcurl) gave no session\n");
            status = 1;
        } else {
            Updater updater(std::move(session), frontEnd, frontEnd);
            const AbortTarget abortTarget(updater);
            if (const std::optional<FileProblem> problem = updater.Start()) {
                SayConfigProblem(*problem);
                status = 2;
            } else if (run == HeadlessRun::Once) {
                status = RunOnce(updater);
            } else {
                status = RunService(updater, frontEnd, signals);
            }
        }
    }
    StopNetworkLibrary();
    return status;
}
