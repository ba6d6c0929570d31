#include "core/folder_lock_file.h"

#include <fcntl.h>

#include "core/folder_owner.h"

namespace {

bool Refused(const CheckedFile& file)
{
    return file.status != CheckedOpenStatus::Missing && file.status != CheckedOpenStatus::CannotOpen;
}

CheckedFile OpenExisting(int access) { return OpenChecked(AT_FDCWD, kFolderLockFile, {.access = access}); }

} // namespace

CheckedFile OpenFolderLockFile(FolderLockFileUse use)
{
    switch (use) {
    case FolderLockFileUse::Write: return OpenExisting(O_WRONLY);
    case FolderLockFileUse::Read: return OpenExisting(O_RDONLY);
    case FolderLockFileUse::Hold: break;
    }
    CheckedFile made = OpenChecked(AT_FDCWD, kFolderLockFile, {.access = O_RDWR, .create = true, .mode = 0644});
    if (made.Ok()) {
        // Root's run in a service's folder leaves the service a file it may write.
        if (const FileDescriptor folder(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)); folder.Valid())
            GiveToFolderOwner(made.fd.Get(), folder.Get());
        return made;
    }
    if (made.status == CheckedOpenStatus::Taken) {
        made = OpenExisting(O_RDWR);
        if (made.Ok() || Refused(made))
            return made;
    }
    // A read-only folder may still hold the file from a writable past. Why
    // the file could not be made or written is the news when it is not there
    // either.
    CheckedFile readOnly = OpenExisting(O_RDONLY);
    return readOnly.Ok() || Refused(readOnly) ? std::move(readOnly) : std::move(made);
}
