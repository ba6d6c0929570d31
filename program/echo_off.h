#pragma once
// The terminal's echo turned off while a password is typed, and turned on
// again however the typing ends: also when Ctrl-C, a kill or the terminal's
// hang-up ends the program at the prompt.

#include <csignal>
#include <cstddef>
#include <iterator>
#include <termios.h>

class EchoOff {
public:
    // Does nothing when standard input is no terminal.
    EchoOff();
    // The echo back on; the line end typed was not echoed, so it is written.
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // The dispositions in place before, for the signals that get a handler.
    struct sigaction m_previous[std::size(kEndingSignals)]{};
    bool m_handled[std::size(kEndingSignals)]{};
    bool m_active = false;
};
