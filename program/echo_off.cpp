#include "program/echo_off.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// What the handler needs, set before it is installed: it may read nothing
// else and call only what is safe in a signal handler.
termios g_saved{};
volatile sig_atomic_t g_echoOff = 0;

extern "C" void RestoreEchoAndEnd(int signal)
{
    const int error = errno;
    if (g_echoOff) {
        // Flushed too, so that a half-typed password is not left for the
        // shell to read and echo.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
        static_cast<void>(written);
    }
    // Ended by the signal itself, as the caller expects of it: blocked while
    // this handler runs, it is delivered as the handler returns.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
    errno = error;
}

} // namespace

EchoOff::EchoOff()
{
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return;
    g_saved = saved;
    struct sigaction handler {};
    handler.sa_handler = RestoreEchoAndEnd;
    ::sigfillset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        // A signal ignored by whoever started the program stays ignored.
        if (::sigaction(kEndingSignals[i], nullptr, &m_previous[i]) != 0 || m_previous[i].sa_handler != SIG_DFL)
            continue;
        m_handled[i] = ::sigaction(kEndingSignals[i], &handler, nullptr) == 0;
    }
    // Set before the echo goes: a signal between the two restores what is
    // there anyway.
    g_echoOff = 1;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!m_active)
        g_echoOff = 0;
}

EchoOff::~EchoOff()
{
    if (m_active) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved);
        std::fputc('\n', stderr);
    }
    g_echoOff = 0;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (m_handled[i])
            ::sigaction(kEndingSignals[i], &m_previous[i], nullptr);
    }
}
