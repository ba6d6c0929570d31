/*
 * Puts the calling process into user and network namespaces of its own and runs the ip command as
 * a child, which inherits them. The outcome of entering is kept as one string in which empty means
 * success. It starts as a non-empty reason, so InPrivateNetwork answers false until
 * SetPrivateNetwork stores what EnterPrivateNetwork returned.
 */
#include "tests/watch/private_network.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel takes a uid or gid map in a single write, so a partial one counts as failure and
    // is not continued.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

std::string Failed(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string& WhyNot()
{
    static std::string why = "the test program did not try";
    return why;
}

} // namespace

std::string EnterPrivateNetwork()
{
    // Both ids are read before unshare; in the new namespace they are unmapped until the maps are
    // written, and getuid would give the overflow id.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return Failed("unshare(CLONE_NEWUSER | CLONE_NEWNET)");
    // Root in the new namespace is this user outside it.
    if (!WriteProcFile("/proc/self/setgroups", "deny"))
        return Failed("/proc/self/setgroups");
    // Inside id, outside id, length: for user 1000 the line is "0 1000 1".
    if (!WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1"))
        return Failed("/proc/self/uid_map");
    // An unprivileged process may write this map only after setgroups is denied, so that write
    // comes first.
    if (!WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return Failed("/proc/self/gid_map");
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failed("socket");
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &loopback) == 0;
    if (up) {
        loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &loopback) == 0;
    }
    // The reason is built before close, which could change errno.
    const std::string why = up ? std::string() : Failed("bringing lo up");
    ::close(fd);
    return why;
}

bool InPrivateNetwork() { return WhyNot().empty(); }

const std::string& WhyNoPrivateNetwork() { return WhyNot(); }

void SetPrivateNetwork(std::string whyNot) { WhyNot() = std::move(whyNot); }

bool Ip(const std::vector<std::string>& args, std::string* error)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy without close-on-exec, so ip keeps it as standard error while both
    // original pipe ends close at exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv{const_cast<char*>("ip")};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // With the parent's write end closed, read returns 0 once ip is gone. Draining before waitpid
    // keeps ip from blocking on a full pipe.
    std::string said;
    char buffer[512];
    for (ssize_t n; spawned == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = -1;
    const bool ok = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // posix_spawnp returns its error number instead of setting errno, so strerror takes the result
    // itself.
    if (!ok && error)
        *error = spawned != 0 ? std::string("ip cannot be run: ") + std::strerror(spawned) : said;
    return ok;
}
