/*
 * Starts a program on pipes, gathers what it writes and reaps it once. The constructor spawns the
 * child; Pump is the one place that reads the pipes, and WaitFor and Wait call it in their loops,
 * so a child that writes a lot is not held up by a full pipe while they wait. Once m_reaped is
 * set, no method signals or waits for the pid again, since the system may have given it to another
 * process.
 */
#include "program_run.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "tests/default_signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Follows the shell's convention: an exit status as it is, and 137 for SIGKILL (128 + 9).
int StatusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

ProgramChild::ProgramChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, const std::string& folder, ChildOutput output,
                           const std::string& input)
{
    int out[2];
    int err[2];
    // After a failure here m_pid stays -1: Started says false and Wait returns at once with status
    // -1.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    const bool unread = output == ChildOutput::Unread || output == ChildOutput::BothUnread;
    if (unread) {
        // Filled to the brim before the child gets it; then blocking again,
        // as the child would find a reader that stopped reading.
        ::fcntl(out[1], F_SETFL, O_NONBLOCK);
        // Linux writes up to 4096 bytes to a pipe whole or not at all, so the loop ends with
        // EAGAIN when no further block fits.
        const std::string filler(4096, 'x');
        while (::write(out[1], filler.data(), filler.size()) > 0) {
        }
        ::fcntl(out[1], F_SETFL, 0);
    }
    // dup2 leaves the child's copies open across exec, while the pipes' own descriptors close
    // there. Otherwise the child would hold a reading end itself and never meet EPIPE.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == ChildOutput::Closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (output == ChildOutput::ErrorClosed)
        posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, output == ChildOutput::BothUnread ? out[1] : err[1], STDERR_FILENO);
    if (input.empty())
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    // Actions run in the order added: a relative input is opened from the test's folder, but a
    // relative program path is looked up from the new one.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const DefaultSignals signals;
    if (::posix_spawn(&m_pid, program.c_str(), &actions, signals.Get(), argv.data(), envp.data()) != 0)
        m_pid = -1;
    // The writing ends close here too, or reading would never reach the end of file after the
    // child is gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    m_outFd = out[0];
    m_errFd = err[0];
    if (unread) {
        // Moved out of m_outFd so that Pump does not drain it, yet kept open, because closing it
        // would turn the child's waiting writes into EPIPE.
        m_unreadFd = std::exchange(m_outFd, -1);
    } else if (output != ChildOutput::Captured && output != ChildOutput::ErrorClosed) {
        ::close(m_outFd);
        m_outFd = -1;
    }
    ::fcntl(m_outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(m_errFd, F_SETFL, O_NONBLOCK);
}

ProgramChild::~ProgramChild()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // A descriptor that was closed or moved elsewhere is -1 and is skipped.
    for (const int fd : {m_outFd, m_errFd, m_unreadFd}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ProgramChild::Signal(int signal) const
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

void ProgramChild::Pump(Clock::time_point until)
{
    pollfd fds[2] = {{m_outFd, POLLIN, 0}, {m_errFd, POLLIN, 0}};
    // One call waits 50 ms at most, so the callers' loops soon look again at the child and the
    // deadline. A deadline already past gives 0: take what is there and return. poll passes over a
    // descriptor of -1.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (::poll(fds, 2, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50)))) <= 0)
        return;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
        std::string& into = i == 0 ? m_out : m_err;
        // At most 64 reads of 4096 bytes, 256 KiB a stream, so that a child writing without pause
        // cannot keep the caller here.
        for (int round = 0; round < 64; ++round) {
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            into.append(buffer, static_cast<std::size_t>(n));
        }
    }
}

// The stream is m_out or m_err itself, so it grows as Pump appends. The search covers everything
// since the start: text that came before the call counts.
bool ProgramChild::WaitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    while (stream.find(text) == std::string::npos && Clock::now() < until && Running())
        Pump(until);
    // Picks up what the child wrote just before it ended or the time ran out.
    Pump(Clock::now());
    return stream.find(text) != std::string::npos;
}

bool ProgramChild::Running() const
{
    if (m_pid <= 0 || m_reaped)
        return false;
    // Zeroed because waitid also returns 0 when the child has not ended; si_pid tells the two
    // apart.
    siginfo_t info{};
    // Looks without reaping, so that Wait still gets the status.
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A second call finds the child reaped and returns the stored status and the output again. With a
// limit of 0 the child is looked at once, then killed.
ProgramEnd ProgramChild::Wait(std::chrono::milliseconds limit)
{
    ProgramEnd end;
    const auto started = Clock::now();
    const auto until = started + limit;
    while (!m_reaped && m_pid > 0) {
        int raw = 0;
        const pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
            m_status = StatusOf(raw);
            break;
        }
        if (Clock::now() >= until) {
            end.timedOut = true;
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &raw, 0);
            m_reaped = true;
            m_status = StatusOf(raw);
            break;
        }
        Pump(until);
    }
    end.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Whatever is left in the pipes once the writer is gone.
    for (int round = 0; round < 1000; ++round) {
        // Ends at the first round that adds nothing; the bound is for a descendant that still
        // holds the pipe and goes on writing.
        const std::size_t before = m_out.size() + m_err.size();
        Pump(Clock::now());
        if (m_out.size() + m_err.size() == before)
            break;
    }
    end.status = m_status;
    end.out = m_out;
    end.err = m_err;
    return end;
}

ProgramEnd RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& folder, std::chrono::milliseconds limit,
                      ChildOutput output, const std::string& input)
{
    ProgramChild child(program, args, env, folder, output, input);
    return child.Wait(limit);
}
