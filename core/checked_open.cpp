#include "core/checked_open.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "core/atomic_file.h"

namespace {

CheckedOpenStatus KindOf(const struct stat& info)
{
    if (S_ISLNK(info.st_mode))
        return CheckedOpenStatus::Link;
    if (S_ISDIR(info.st_mode))
        return CheckedOpenStatus::Folder;
    if (!S_ISREG(info.st_mode))
        return CheckedOpenStatus::NotRegular;
    return CheckedOpenStatus::Ok;
}

bool OwnerTaken(const struct stat& file, int folderFd, FileOwners owners)
{
    if (file.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    return owners == FileOwners::WriterOrFolderOwner && ::fstatat(folderFd, ".", &folder, 0) == 0
        && folder.st_uid == file.st_uid;
}

// Why the open of name failed: what is at the name says more than the errno
// of a link (ELOOP), a socket (ENXIO) or a folder (EISDIR) would.
CheckedFile OpenFailure(int folderFd, const std::string& name, bool create, int error)
{
    CheckedFile failed;
    failed.error = error;
    struct stat found {};
    const bool there = ::fstatat(folderFd, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
    if (there)
        failed.info = found;
    if (create && error == EEXIST)
        failed.status = CheckedOpenStatus::Taken;
    else if (there && KindOf(found) != CheckedOpenStatus::Ok)
        failed.status = KindOf(found);
    else if (!create && error == ENOENT)
        failed.status = CheckedOpenStatus::Missing;
    else
        failed.status = CheckedOpenStatus::CannotOpen;
    return failed;
}

} // namespace

CheckedFile OpenChecked(int folderFd, const std::string& name, const FileOpening& how)
{
    CheckedFile file;
    // A pipe or a device is not even opened where the name shows one: the
    // open of some has effects of its own.
    if (!how.create) {
        if (::fstatat(folderFd, name.c_str(), &file.info, AT_SYMLINK_NOFOLLOW) != 0)
            return OpenFailure(folderFd, name, false, errno);
        if (file.status = KindOf(file.info); file.status != CheckedOpenStatus::Ok)
            return file;
    }
    const int flags = (how.access & ~(O_TRUNC | O_CREAT | O_EXCL)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC
        | (how.create ? O_CREAT | O_EXCL : 0);
    file.fd.Reset(CurrentFileOps().Open(folderFd, name.c_str(), flags, how.mode));
    if (!file.fd.Valid())
        return OpenFailure(folderFd, name, how.create, errno);

    if (::fstat(file.fd.Get(), &file.info) != 0) {
        file.status = CheckedOpenStatus::CannotOpen;
        file.error = errno;
    } else if (KindOf(file.info) != CheckedOpenStatus::Ok) {
        file.status = KindOf(file.info);
    } else if (file.info.st_nlink != 1) {
        file.status = CheckedOpenStatus::SeveralLinks;
    } else if (!OwnerTaken(file.info, folderFd, how.create ? FileOwners::Writer : how.owners)) {
        file.status = CheckedOpenStatus::ForeignOwner;
    }
    if (file.status != CheckedOpenStatus::Ok) {
        file.fd.Reset();
        // A file made here and then refused (a file system that gives new
        // files another owner) is nobody's to use.
        if (how.create)
            ::unlinkat(folderFd, name.c_str(), 0);
    }
    return file;
}

std::string CheckedOpenProblem(CheckedOpenStatus status, int error)
{
    switch (status) {
    case CheckedOpenStatus::Ok: break;
    case CheckedOpenStatus::Missing: return "there is no such file";
    case CheckedOpenStatus::Taken: return "its name is taken";
    case CheckedOpenStatus::Link: return "it is a symbolic link, which is not followed there";
    case CheckedOpenStatus::Folder: return "it is a folder, not a file";
    case CheckedOpenStatus::NotRegular: return "it is a pipe, a socket or a device, not a regular file";
    case CheckedOpenStatus::SeveralLinks: return "it has more than one name (a hard link)";
    case CheckedOpenStatus::ForeignOwner: return "it belongs to another user";
    case CheckedOpenStatus::CannotOpen: return std::strerror(error);
    }
    return {};
}
