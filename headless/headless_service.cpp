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
#include <thread>
#include <unistd.h>
#include <utility>

#include "core/codepage.h"
#include "core/control_answers.h"
#include "core/network_library.h"
#include "core/output_sink.h"
#include "core/running_copy.h"
#include "core/status_tip.h"
#include "core/updater.h"
#include "headless/control_answering.h"
#include "headless/error_output.h"
#include "headless/headless_watch.h"
#include "headless/journal_line.h"
#include "headless/service_notify.h"

namespace {

// The signal handler only stores the stop flag and writes the signal's
// number into a pipe. Aborting the request in flight takes a lock, which a
// handler landing inside the locked part would wait for for ever; the
// watcher thread reads the pipe and does it on a thread of its own.
std::atomic<bool> g_stopRequested{false};
int g_signalWrite = -1;
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnSignal(int signal)
{
    const int savedErrno = errno;
    if (signal != SIGHUP)
        g_stopRequested.store(true);
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalWrite, &byte, 1);
    errno = savedErrno;
}

} // namespace

std::string ConfigProblemText(const FileProblem& problem) { return FileProblemText(problem); }

const char* NetworkStartProblemText(NetworkStartProblem problem)
{
    return problem == NetworkStartProblem::LibraryNotStarted
        ? "corvinet: the network library (libcurl) could not start"
        : "corvinet: the network library (libcurl) gave no session";
}

namespace {

// Log entries to standard output, one UTF-8 line each; the tick timer as a timerfd.
class HeadlessFrontEnd final : public UpdaterEvents, public TickTimer {
public:
    explicit HeadlessFrontEnd(ErrorOutput& errors)
        : m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)),
          m_output(errors.OutputReportingHere(STDOUT_FILENO, LostLines::LogOnStandardOutput)), m_errors(errors)
    {
    }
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
        std::string utf8(JournalPrefix(append.entry.level, m_journal));
        utf8 += AnsiToUtf8(line.mid(0, line.length() - 2));
        utf8 += '\n';
        // A stalled or closed standard output loses only this copy: log.inf has the entry.
        m_output.WriteLine(std::move(utf8));
        if (append.fileFailed)
            m_errors.Say(JournalPriority::Error,
                         "corvinet: cannot write log.inf in the working folder; the entries go on to standard output "
                         "only");
    }
    void ZoneListRead(const std::vector<Text>&) override {}
    void SettingsLoaded(const Settings& settings) override { m_loaded = settings; }
    void StatusChanged(const UpdaterStatus& status) override
    {
        m_status = status;
        m_statusReported = true;
        if (m_watcher)
            m_watcher->AddressChecked(status.address);
        SendStatus();
    }
    // How things stand, as the updater last reported it.
    const UpdaterStatus& Status() const { return m_status; }
    // Settings a configuration read put in force since the last call.
    std::optional<Settings> TakeLoadedSettings() { return std::exchange(m_loaded, std::nullopt); }
    // The watch whose sockets the service waits on, told the check page's
    // answers; the status says what it watches.
    void Attach(NetworkWatcher* watcher)
    {
        m_watcher = watcher;
        SendStatus();
    }
    void WatchingChanged() { SendStatus(); }
    void Notify(std::string_view message) const { m_notifier.Send(message); }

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
    void SendStatus() const
    {
        const WatchedSources watched = m_watcher ? m_watcher->Watching() : WatchedSources{};
        if (m_statusReported || watched.network || watched.router)
            m_notifier.Send("STATUS=" + StatusLine(AnsiToUtf8(StatusTip(m_status, watched))));
    }

    int m_timerFd;
    std::optional<Settings> m_loaded;
    UpdaterStatus m_status;
    bool m_statusReported = false;
    NetworkWatcher* m_watcher = nullptr;
    OutputSink m_output;
    ErrorOutput& m_errors;
    const bool m_journal = IsJournalStream(STDOUT_FILENO);
    ServiceNotifier m_notifier;
};

// The signals go to the signal pipe for as long as this lives.
class SignalRoute {
public:
    SignalRoute()
    {
        if (::pipe2(m_pipe, O_CLOEXEC) != 0)
            return;
        // The handler must never wait; the watcher waits on its end.
        ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
        g_signalWrite = m_pipe[1];
        struct sigaction action {};
        action.sa_handler = OnSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals)
            sigaddset(&action.sa_mask, signal);
        for (const int signal : kSignals)
            ::sigaction(signal, &action, nullptr);
    }
    ~SignalRoute()
    {
        for (const int signal : kSignals)
            std::signal(signal, SIG_DFL);
        g_signalWrite = -1;
        for (const int fd : m_pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SignalRoute(const SignalRoute&) = delete;
    SignalRoute& operator=(const SignalRoute&) = delete;

    bool Ready() const { return m_pipe[0] >= 0; }
    int ReadFd() const { return m_pipe[0]; }
    int WriteFd() const { return m_pipe[1]; }

private:
    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
    int m_pipe[2] = {-1, -1};
};

// Reads the signals off their pipe on a thread of its own: a stop aborts the
// updater's request at once, wherever the loop is; every signal is then
// passed on to the loop's wake pipe.
class SignalWatcher {
public:
    SignalWatcher(const SignalRoute& route, Updater& updater) : m_route(route), m_updater(updater)
    {
        if (::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        m_thread = std::thread([this] { Watch(); });
    }
    ~SignalWatcher()
    {
        if (m_thread.joinable()) {
            const unsigned char quit = kQuit;
            [[maybe_unused]] const ssize_t ignored = ::write(m_route.WriteFd(), &quit, 1);
            m_thread.join();
        }
        for (const int fd : m_wake) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    bool Ready() const { return m_thread.joinable(); }
    int WakeFd() const { return m_wake[0]; }

    // The signals that came since the last call: whether a reload was asked for.
    bool TakeReload()
    {
        bool reload = false;
        unsigned char bytes[64];
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = ::read(m_wake[0], bytes, sizeof bytes);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                reload = reload || bytes[i] == SIGHUP;
        }
        return reload;
    }

private:
    // No signal has the number 0.
    static constexpr unsigned char kQuit = 0;

    void Watch()
    {
        for (;;) {
            unsigned char byte = 0;
            const ssize_t n = ::read(m_route.ReadFd(), &byte, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || byte == kQuit)
                return;
            if (byte != SIGHUP)
                m_updater.Abort();
            [[maybe_unused]] const ssize_t ignored = ::write(m_wake[1], &byte, 1);
        }
    }

    const SignalRoute& m_route;
    Updater& m_updater;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

int SaySignalSetupFailed(ErrorOutput& errors)
{
    errors.Say(JournalPriority::Error, std::string("corvinet: cannot set up signal handling: ") + std::strerror(errno));
    return 1;
}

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
    if (g_stopRequested.load() || !tick.addressFound)
        return 1;
    if (tick.sync && tick.sync->result != SyncOutcome::Result::Complete)
        return 1;
    return 0;
}

// A service that will never check would otherwise sit there without a word.
// A --set reaches this copy over its control socket: no reload to ask for.
void SayIfIdle(const Updater& updater, ErrorOutput& errors)
{
    if (updater.CurrentSettings().checkMinutes <= 0)
        errors.Say(JournalPriority::Warning,
                   "corvinet: <check_t> is 0 in config.ini: no automatic checks until it is set, e.g. with "
                   "corvinet --set check_t=10 and the --dir, --user-dir or --system that names this folder");
}

int RunService(Updater& updater, HeadlessFrontEnd& frontEnd, SignalWatcher& signals, ErrorOutput& errors)
{
    SayIfIdle(updater, errors);
    // As after a save, on SIGHUP or a writer's request: the settings in force
    // (kept when the file cannot be read), and the first tick in 50 ms.
    const auto readAgain = [&updater, &errors] {
        std::optional<FileProblem> problem = updater.ReloadConfig();
        if (problem)
            errors.Say(JournalPriority::Error, ConfigProblemText(*problem));
        else
            SayIfIdle(updater, errors);
        return problem;
    };
    // Where --set, --status and a second start reach this copy; without it
    // only signals do.
    HeadlessControl control(errors);
    HeadlessWatch watch(errors);
    frontEnd.Attach(&watch.Watcher());
    WatchedSources shown;
    int status = 0;
    while (!g_stopRequested.load()) {
        // Between operations the program holds no file open.
        updater.Log().ReleaseFile();
        if (const std::optional<Settings> settings = frontEnd.TakeLoadedSettings())
            watch.Apply(*settings, updater);
        // The sockets opened or closed, the gateway learnt or changed.
        if (const WatchedSources watching = watch.Watcher().Watching(); watching != shown) {
            shown = watching;
            frontEnd.WatchingChanged();
        }
        pollfd fds[5] = {{frontEnd.TimerFd(), POLLIN, 0},
                         {signals.WakeFd(), POLLIN, 0},
                         {control.Fd(), POLLIN, 0},
                         watch.NetlinkPoll(),
                         watch.AnnouncementPoll()};
        if (::poll(fds, 5, watch.PollTimeoutMs()) < 0) {
            if (errno == EINTR)
                continue;
            errors.Say(JournalPriority::Error,
                       std::string("corvinet: waiting for the timer failed: ") + std::strerror(errno));
            status = 1;
            break;
        }
        const bool reload = (fds[1].revents & POLLIN) != 0 && signals.TakeReload();
        if (g_stopRequested.load())
            break;
        if (reload)
            readAgain();
        if ((fds[2].revents & POLLIN) != 0)
            control.Answer(readAgain, frontEnd.Status(), watch.Watcher().Watching());
        const bool ticked = (fds[0].revents & POLLIN) != 0 && frontEnd.TakeExpiry();
        if (ticked) {
            updater.PeriodicTick();
            watch.AtTick();
        }
        watch.TakeReady(fds[3], fds[4]);
        watch.RunDueCheck(updater);
        // A name another program held at the start may be free by now.
        if (ticked || ((fds[3].revents | fds[4].revents) & POLLIN) != 0)
            control.ListenIfNotYet();
    }
    frontEnd.Attach(nullptr);
    return status;
}

} // namespace

int RunHeadless(HeadlessRun run, ErrorOutput& errors)
{
    SignalRoute signals;
    if (!signals.Ready())
        return SaySignalSetupFailed(errors);
    HeadlessFrontEnd frontEnd(errors);
    if (frontEnd.TimerFd() < 0) {
        errors.Say(JournalPriority::Error, std::string("corvinet: cannot make a timer: ") + std::strerror(errno));
        return 1;
    }
    if (!StartNetworkLibrary()) {
        errors.Say(JournalPriority::Error, NetworkStartProblemText(NetworkStartProblem::LibraryNotStarted));
        return 1;
    }

    int status = 0;
    {
        std::unique_ptr<CurlHttpSession> session = CurlHttpSession::Open();
        if (!session) {
            errors.Say(JournalPriority::Error, NetworkStartProblemText(NetworkStartProblem::NoSession));
            status = 1;
        } else {
            Updater updater(std::move(session), frontEnd, frontEnd);
            SignalWatcher watcher(signals, updater);
            if (!watcher.Ready()) {
                status = SaySignalSetupFailed(errors);
            } else if (const std::optional<FileProblem> problem = updater.Start()) {
                errors.Say(JournalPriority::Error, ConfigProblemText(*problem));
                status = 2;
            } else if (run == HeadlessRun::Once) {
                status = RunOnce(updater);
            } else {
                frontEnd.Notify("READY=1");
                status = RunService(updater, frontEnd, watcher, errors);
                frontEnd.Notify("STOPPING=1");
            }
        }
    }
    StopNetworkLibrary();
    return status;
}
