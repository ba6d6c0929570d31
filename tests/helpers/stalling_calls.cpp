// Preloaded into the program by its tests: system calls that hang or take
// their time where a real machine's may, so that a signal can be made to land
// in the middle of them, and one that fails where a broken system's would.
//   getaddrinfo of "stalled.invalid" never returns (a resolver that never
//   answers); every other name is looked up as usual.
//   socket() for IPv4 and IPv6 takes 300 ms when CORVINET_SLOW_SOCKETS is set.
//   socket() for netlink fails with EAFNOSUPPORT when CORVINET_NO_NETLINK is
//   set, as where a service's unit leaves AF_NETLINK out of its address
//   families.
//   renameat() of a temporary file (a name ending in ".tmp") into place takes
//   200 ms when CORVINET_SLOW_RENAME is set: two writers then overlap.
//   open() of /dev/null fails with EACCES when CORVINET_NO_DEV_NULL is set
//   (a chroot or container without it).
//   open() of a file in /proc/net fails with ENOENT when CORVINET_NO_PROC_NET
//   is set, as where a service's unit shows only the processes of /proc.
// Each says on standard error when it starts to wait or refuses.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

void Say(const char* text) { [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text)); }

// Sleeps the whole time, also when a signal handler interrupts it.
void SleepFor(timespec left)
{
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char* node, const char* service,
                                                                  const addrinfo* hints, addrinfo** res)
{
    using Real = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, "stalled.invalid") == 0) {
        Say("stalling-calls: look-up waits\n");
        for (;;)
            SleepFor({3600, 0});
    }
    return real(node, service, hints, res);
}

extern "C" __attribute__((visibility("default"))) int socket(int domain, int type, int protocol)
{
    using Real = int (*)(int, int, int);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "socket"));
    static const bool slow = std::getenv("CORVINET_SLOW_SOCKETS") != nullptr;
    static const bool noNetlink = std::getenv("CORVINET_NO_NETLINK") != nullptr;
    if (noNetlink && domain == AF_NETLINK) {
        Say("stalling-calls: netlink refused\n");
        errno = EAFNOSUPPORT;
        return -1;
    }
    if (slow && (domain == AF_INET || domain == AF_INET6)) {
        Say("stalling-calls: socket opens\n");
        SleepFor({0, 300'000'000});
    }
    return real(domain, type, protocol);
}

extern "C" __attribute__((visibility("default"))) int renameat(int fromFolder, const char* from, int toFolder,
                                                               const char* to)
{
    using Real = int (*)(int, const char*, int, const char*);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "renameat"));
    static const bool slow = std::getenv("CORVINET_SLOW_RENAME") != nullptr;
    const std::size_t length = std::strlen(from);
    if (slow && length >= 4 && std::strcmp(from + length - 4, ".tmp") == 0) {
        Say("stalling-calls: rename waits\n");
        SleepFor({0, 200'000'000});
    }
    return real(fromFolder, from, toFolder, to);
}

namespace {

int OpenUnlessHidden(const char* symbol, const char* path, int flags, va_list rest)
{
    using Real = int (*)(const char*, int, ...);
    const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, symbol));
    static const bool noDevNull = std::getenv("CORVINET_NO_DEV_NULL") != nullptr;
    static const bool noProcNet = std::getenv("CORVINET_NO_PROC_NET") != nullptr;
    if (noDevNull && std::strcmp(path, "/dev/null") == 0) {
        errno = EACCES;
        return -1;
    }
    if (noProcNet && std::strncmp(path, "/proc/net/", 10) == 0) {
        errno = ENOENT;
        return -1;
    }
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(rest, mode_t) : 0;
    return real(path, flags, mode);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenUnlessHidden("open", path, flags, rest);
    va_end(rest);
    return fd;
}

extern "C" __attribute__((visibility("default"))) int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenUnlessHidden("open64", path, flags, rest);
    va_end(rest);
    return fd;
}

// What a program built with _FORTIFY_SOURCE calls where the flags are not
// known when it is compiled.
extern "C" __attribute__((visibility("default"))) int __open_2(const char* path, int flags)
{
    return open(path, flags);
}

extern "C" __attribute__((visibility("default"))) int __open64_2(const char* path, int flags)
{
    return open64(path, flags);
}
