#include "core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

AtomicWriteStatus WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    // One fixed name, so that a save cut short by a crash leaves at most one
    // stray file, which the next save takes over.
    const std::string temporary = path + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return AtomicWriteStatus::CannotCreate;
    // Another program saving the same file holds the lock: its half-written
    // file is neither truncated nor removed from under it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return AtomicWriteStatus::CannotCreate;
    }

    AtomicWriteStatus status = AtomicWriteStatus::Ok;
    if (::fchmod(fd, mode) != 0 || ::ftruncate(fd, 0) != 0 || !WriteAll(fd, bytes))
        status = AtomicWriteStatus::WriteFailed;
    // Data still in the page cache when fsync fails is what a failing close
    // of a buffered file would have lost: the same failure to the user.
    else if (::fsync(fd) != 0)
        status = AtomicWriteStatus::CloseFailed;
    if (::close(fd) != 0 && status == AtomicWriteStatus::Ok)
        status = AtomicWriteStatus::CloseFailed;

    if (status == AtomicWriteStatus::Ok && ::rename(temporary.c_str(), path.c_str()) != 0)
        status = AtomicWriteStatus::CannotReplace;
    if (status != AtomicWriteStatus::Ok) {
        ::unlink(temporary.c_str());
        return status;
    }

    // The rename itself must reach the disk too; a folder that cannot be
    // synced still holds the new file, so this is best effort.
    const int dirFd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return AtomicWriteStatus::Ok;
}
