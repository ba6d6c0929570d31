/*
 * Fills closed descriptors 0 to 2 in ascending order, since open returns the lowest free number,
 * then makes a write to a broken pipe fail with EPIPE instead of ending the program.
 */
#include "program/standard_streams.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::optional<std::string> GuardStandardStreams()
{
    static constexpr const char* kNames[] = {"standard input", "standard output", "standard error"};
    std::optional<std::string> problem;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Only EBADF means closed: with 0 and 2 closed, the loop opens 0, skips 1 and opens 2.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened == fd)
            continue;
        // A lower number left closed took it; that one is said already.
        if (opened >= 0) {
            ::close(opened);
        } else if (!problem) {
            problem = std::string("corvinet: cannot open /dev/null in place of the closed ") + kNames[fd] + ": "
                + std::strerror(errno);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    return problem;
}
