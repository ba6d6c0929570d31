#include "core/atomic_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/checked_open.h"
#include "core/file_descriptor.h"
#include "core/folder_owner.h"

namespace {

FileOps g_realFileOps;
FileOps* g_fileOps = &g_realFileOps;

bool OutOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

// Any other failure of a step becomes that step's own status.
AtomicWriteStatus Failure(int error, AtomicWriteStatus status)
{
    return OutOfSpace(error) ? AtomicWriteStatus::DiskFull : status;
}

// 0 when every byte went out, else the errno of the failed write.
int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = g_fileOps->Write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing has run out of room.
        if (n == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// A file whose mode gives nobody the right to write counts as read-only also
// for a user whose privileges would let the write through (root): it was
// made read-only on purpose.
bool IsReadOnlyFile(int folderFd, const std::string& name)
{
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    return (info.st_mode & 0222) == 0 || ::faccessat(folderFd, name.c_str(), W_OK, 0) != 0;
}

// Clears the temporary file's name for a new file: a leftover of a save cut
// short, or whatever else was put there, is removed. A leftover that another
// saver holds locked is the file it is writing now: it stays, and false
// tells this save to give up.
bool RemoveLeftover(int folderFd, const std::string& temporary)
{
    struct stat found {};
    if (::fstatat(folderFd, temporary.c_str(), &found, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    // Only a file a saver could have made is looked into; a link, a pipe or
    // another's file is just a name to remove.
    const CheckedFile leftover = OpenChecked(folderFd, temporary, {.access = O_RDONLY});
    if (leftover.Ok()) {
        struct stat now {};
        if (::flock(leftover.fd.Get(), LOCK_EX | LOCK_NB) != 0
            || ::fstatat(folderFd, temporary.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_dev != leftover.info.st_dev || now.st_ino != leftover.info.st_ino)
            return false;
    }
    return ::unlinkat(folderFd, temporary.c_str(), 0) == 0 || errno == ENOENT;
}

} // namespace

int FileOps::Open(int folderFd, const char* name, int flags, mode_t mode)
{
    return ::openat(folderFd, name, flags, mode);
}
ssize_t FileOps::Write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int FileOps::Fsync(int fd) { return ::fsync(fd); }
int FileOps::Close(int fd) { return ::close(fd); }
int FileOps::Rename(int folderFd, const char* from, const char* to) { return ::renameat(folderFd, from, folderFd, to); }

AtomicWriteResult UnreachedPlace(const PathLookup& place)
{
    if (!place.refusedLink.empty())
        return {AtomicWriteStatus::ForeignLink, place.refusedLink};
    return {Failure(place.error, AtomicWriteStatus::CannotCreate), {}};
}

FileOps& CurrentFileOps() { return *g_fileOps; }
void SetFileOps(FileOps* ops) { g_fileOps = ops ? ops : &g_realFileOps; }

AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode)
{
    // Replacing a link by a plain file would leave the file it points to
    // with the old content and cut the user's link.
    const PathLookup place = FindWritePlace(path);
    if (!place.Reached())
        return UnreachedPlace(place);
    return {ReplaceFileIn(place.folder.Get(), place.name, bytes, mode), {}};
}

AtomicWriteStatus ReplaceFileIn(int folderFd, const std::string& name, std::string_view bytes, mode_t mode)
{
    // The rename would go through where opening the file for writing would not.
    if (IsReadOnlyFile(folderFd, name))
        return AtomicWriteStatus::NotWritable;

    // One fixed name, so that a save cut short by a crash leaves at most one
    // stray file, which the next save removes. The file is made new, never
    // reused: whatever else has that name is no file of this save's to
    // change, give away or truncate.
    const std::string temporary = name + ".tmp";
    if (!RemoveLeftover(folderFd, temporary))
        return AtomicWriteStatus::CannotCreate;
    CheckedFile made = OpenChecked(folderFd, temporary, {.access = O_WRONLY, .create = true, .mode = mode});
    if (!made.Ok())
        return made.status == CheckedOpenStatus::CannotOpen ? Failure(made.error, AtomicWriteStatus::CannotCreate)
                                                            : AtomicWriteStatus::CannotCreate;
    const int fd = made.fd.Release();
    // Locked while it is written, so that another program saving the same
    // file leaves it alone (RemoveLeftover).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        g_fileOps->Close(fd);
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return AtomicWriteStatus::CannotCreate;
    }

    // The new file keeps the old one's owner where this process may give it
    // (root writing a service's settings): otherwise the service could no
    // longer read its own file. A first one is the folder owner's, as if
    // that user had made it; so is one in place of a file that was no
    // plain file of its own. Anyone else writes only files of their own.
    struct stat old {};
    if (::fstatat(folderFd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)
        || old.st_nlink != 1) {
        GiveToFolderOwner(fd, folderFd);
    } else if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    }

    AtomicWriteStatus status = AtomicWriteStatus::Ok;
    if (::fchmod(fd, mode) != 0) {
        status = Failure(errno, AtomicWriteStatus::WriteFailed);
    } else if (const int error = WriteAll(fd, bytes); error != 0) {
        status = Failure(error, AtomicWriteStatus::WriteFailed);
    } else if (g_fileOps->Fsync(fd) != 0) {
        // Data still in the page cache when fsync fails is what a failing
        // close of a buffered file would have lost: the same failure.
        status = Failure(errno, AtomicWriteStatus::CloseFailed);
    }
    if (g_fileOps->Close(fd) != 0 && status == AtomicWriteStatus::Ok)
        status = Failure(errno, AtomicWriteStatus::CloseFailed);

    if (status == AtomicWriteStatus::Ok && g_fileOps->Rename(folderFd, temporary.c_str(), name.c_str()) != 0)
        status = Failure(errno, AtomicWriteStatus::CannotReplace);
    if (status != AtomicWriteStatus::Ok) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return status;
    }

    // The rename itself must reach the disk too; a folder that cannot be
    // synced still holds the new file, so this is best effort.
    const FileDescriptor folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Valid())
        ::fsync(folder.Get());
    return AtomicWriteStatus::Ok;
}

AtomicWriteResult WriteFileInPlace(const std::string& path, std::string_view bytes)
{
    const PathLookup place = FindWritePlace(path);
    if (!place.Reached())
        return UnreachedPlace(place);
    const int folderFd = place.folder.Get();
    if (IsReadOnlyFile(folderFd, place.name))
        return {AtomicWriteStatus::NotWritable, {}};
    // Truncated only once it is known to be the writer's own plain file, or
    // the folder owner's: a hard link planted there names someone else's.
    CheckedFile file = OpenChecked(folderFd, place.name, {.access = O_WRONLY});
    if (!file.Ok())
        return {file.status == CheckedOpenStatus::CannotOpen ? Failure(file.error, AtomicWriteStatus::CannotCreate)
                                                             : AtomicWriteStatus::CannotCreate,
                {}};
    const int fd = file.fd.Release();
    AtomicWriteStatus status = AtomicWriteStatus::Ok;
    if (::ftruncate(fd, 0) != 0)
        status = Failure(errno, AtomicWriteStatus::WriteFailed);
    else if (const int error = WriteAll(fd, bytes); error != 0)
        status = Failure(error, AtomicWriteStatus::WriteFailed);
    if (g_fileOps->Close(fd) != 0 && status == AtomicWriteStatus::Ok)
        status = Failure(errno, AtomicWriteStatus::CloseFailed);
    return {status, {}};
}

mode_t LessUmask(mode_t mode)
{
    // Plain reads: the C++ streams would bring the whole of the library's
    // locale code into a program that otherwise never uses it.
    char status[4096];
    std::size_t length = 0;
    if (const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC); fd >= 0) {
        while (length < sizeof status - 1) {
            const ssize_t n = ::read(fd, status + length, sizeof status - 1 - length);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            length += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }
    status[length] = '\0';
    for (const char* line = status; *line != '\0';) {
        if (std::strncmp(line, "Umask:", 6) == 0)
            return mode & ~static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
        const char* end = std::strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    // Without /proc the most private choice is the safe one.
    return mode & 0600;
}
