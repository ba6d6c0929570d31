#include "program/work_folder.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/folder_lock_file.h"
#include "core/link_rule.h"
#include "core/password_store.h"
#include "core/running_copy.h"
#include "program/system_folder.h"

namespace {

constexpr const char* kLockFile = kFolderLockFile;

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

std::string CurrentFolder()
{
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? std::string(folder) : std::string(".");
}

std::optional<std::string> EnterWorkFolder(const CommandLine& line)
{
    // The folder is reached as every write in it would reach a file: another
    // user's link on the way is not followed (core/link_rule.h).
    PathLookup reached;
    std::string folder;
    if (line.dir) {
        folder = *line.dir;
        reached = OpenFolder(folder);
    } else if (line.userDir) {
        // The folder the password key already lives in.
        folder = PasswordKeyFolder();
        reached = MakePrivateFolders(folder);
        if (!reached.Reached() && reached.refusedLink.empty())
            return "corvinet: cannot make the folder " + folder + ": " + std::strerror(reached.error);
        // A folder made before, or by hand, keeps the password key and the
        // log as private as a new one would; one of another owner is left alone.
        const FileDescriptor opened(::openat(reached.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat info {};
        if (opened.Valid() && ::fstat(opened.Get(), &info) == 0 && info.st_uid == ::geteuid()
            && (info.st_mode & 077) != 0)
            ::fchmod(opened.Get(), 0700);
    } else if (line.system) {
        // Only a writer makes the service's folder; the rest find it there.
        if (std::optional<std::string> problem
            = ReachSystemFolder(line.systemInstance, line.action == CommandLine::Action::Set, reached, folder))
            return problem;
    } else {
        return std::nullopt;
    }
    if (!reached.refusedLink.empty())
        return "corvinet: cannot work in " + folder + ": " + RefusedLinkReason(reached.refusedLink);
    if (!reached.Reached() || ::fchdir(reached.folder.Get()) != 0)
        return "corvinet: cannot work in " + folder + ": " + std::strerror(reached.Reached() ? errno : reached.error);
    return std::nullopt;
}

FolderLock LockWorkFolder(std::string& note)
{
    CheckedFile file = OpenFolderLockFile(FolderLockFileUse::Hold);
    const std::string path = CurrentFolder() + "/" + kLockFile;
    switch (file.status) {
    case CheckedOpenStatus::Ok: break;
    case CheckedOpenStatus::Missing:
    case CheckedOpenStatus::CannotOpen:
        note = "corvinet: no lock file " + path + " (" + std::strerror(file.error)
            + "); a second copy in this folder would not be stopped";
        return FolderLock::NotPossible;
    default:
        // Someone else's file there: no copy starts on it.
        note = "corvinet: cannot use the lock file " + path + ": " + CheckedOpenProblem(file.status, file.error)
            + "; nothing started";
        return FolderLock::Refused;
    }
    // Held until the process ends: the descriptor is never closed.
    const int fd = file.fd.Release();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return FolderLock::Taken;
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return FolderLock::Busy;
        }
        if (errno != EINTR)
            break;
    }
    note = "corvinet: cannot lock " + path + " (" + std::strerror(errno)
        + "); a second copy in this folder would not be stopped";
    ::close(fd);
    return FolderLock::NotPossible;
}

bool DisplayAvailable()
{
    const char* platforms = std::getenv("QT_QPA_PLATFORM");
    if (!platforms || !*platforms)
        return Set("DISPLAY") || Set("WAYLAND_DISPLAY");
    // A list such as "wayland;xcb" is tried in order; one that can start is enough.
    std::string_view rest = platforms;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view platform = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (platform.substr(0, 3) == "xcb") {
            if (Set("DISPLAY"))
                return true;
        } else if (platform.substr(0, 7) == "wayland") {
            if (Set("WAYLAND_DISPLAY"))
                return true;
        } else if (!platform.empty()) {
            // offscreen, minimal, vnc, eglfs...: they need no display server.
            return true;
        }
    }
    return false;
}
