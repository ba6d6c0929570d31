#pragma once
// The real program started as a user, a unit or cron would start it: its own
// environment, working folder, standard output and error, exit status, and
// a deadline on everything.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramEnd {
    int status = -1; // the exit status; 128 + N when signal N ended it
    bool timedOut = false;
    std::string out;
    std::string err;
    double seconds = 0; // from the start, or from Wait's call for a running child
};

// What the child's standard output is.
enum class ChildOutput {
    Captured,    // a pipe the test reads
    Unread,      // a full pipe nobody reads: every write waits
    BothUnread,  // standard error too into that pipe, as a journal that stopped reading takes both
    Broken,      // a pipe whose reader is gone: every write fails (EPIPE)
    Closed,      // no descriptor 1 at all
    ErrorClosed, // standard output captured, no descriptor 2 at all
};

// Started as a shell starts a program: every signal at its default action
// and none blocked.
class ProgramChild {
public:
    // Starts program with args in folder, with exactly the environment env,
    // and the file input as standard input (none at all when empty).
    ProgramChild(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::string& folder, ChildOutput output = ChildOutput::Captured,
                 const std::string& input = "/dev/null");
    ~ProgramChild(); // kills what still runs
    ProgramChild(const ProgramChild&) = delete;
    ProgramChild& operator=(const ProgramChild&) = delete;

    pid_t Pid() const { return m_pid; }
    bool Started() const { return m_pid > 0; }
    void Signal(int signal) const;

    // Reads standard output (or error) until it holds text or the time is up.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit) { return WaitFor(m_out, text, limit); }
    bool WaitForError(const std::string& text, std::chrono::milliseconds limit) { return WaitFor(m_err, text, limit); }
    // Waits for the end, at most limit; then kills. Times from this call.
    ProgramEnd Wait(std::chrono::milliseconds limit);
    bool Running() const;
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    bool WaitFor(const std::string& stream, const std::string& text, std::chrono::milliseconds limit);
    // Takes whatever the pipes hold, waiting at most until the deadline.
    void Pump(std::chrono::steady_clock::time_point until);

    pid_t m_pid = -1;
    int m_outFd = -1;
    int m_errFd = -1;
    int m_unreadFd = -1; // the reading end of an Unread output, kept open

    std::string m_out;
    std::string m_err;
    bool m_reaped = false;
    int m_status = -1;
};

// Runs to the end within limit.
ProgramEnd RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& folder,
                      std::chrono::milliseconds limit = std::chrono::seconds(20),
                      ChildOutput output = ChildOutput::Captured, const std::string& input = "/dev/null");
