/*
 * With the effective user root, copies a folder's owner and group through open descriptors; a
 * failed stat or chown is silently ignored.
 */
#include "core/folder_owner.h"

#include <sys/stat.h>
#include <unistd.h>

void GiveToFolderOwner(int fd, int folderFd)
{
    if (::geteuid() != 0)
        return;
    struct stat folder {};
    struct stat made {};
    if (::fstat(folderFd, &folder) != 0 || ::fstat(fd, &made) != 0)
        return;
    if (made.st_uid == folder.st_uid && made.st_gid == folder.st_gid)
        return;
    [[maybe_unused]] const int ignored = ::fchown(fd, folder.st_uid, folder.st_gid);
}
