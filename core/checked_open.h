#pragma once
// Opening a file in a folder that someone else may write: a service's folder
// that root works in, the folder of the password key, a shared one. Whatever
// that someone put at the name (a symbolic link, a pipe that would hold the
// open or the read for ever, a device, a second name of a file they could not
// write themselves, a file of a third user) is refused before anything reads
// or changes it. Every such open of the program goes through OpenChecked.
//
// The open never waits (O_NONBLOCK) and never follows a link (O_NOFOLLOW); the
// checks are made on the descriptor itself, so a name swapped between a look
// and the open changes nothing. It never truncates: O_TRUNC would act before
// any check could, so a writer truncates what it was given.

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "core/file_descriptor.h"

enum class CheckedOpenStatus {
    Ok,
    Missing,      // nothing at the name
    Taken,        // a new file was asked for and the name is in use
    Link,         // a symbolic link is at the name: it is not followed
    Folder,       // a folder is at the name
    NotRegular,   // a pipe, a socket or a device is at the name
    SeveralLinks, // the file has more than one name
    ForeignOwner, // the file belongs to a user the opener does not take files of
    CannotOpen,   // the open failed for another reason: see error
};

// Whose existing file is taken.
enum class FileOwners {
    Writer,              // the effective user's only
    WriterOrFolderOwner, // also the user owning the folder (root working in a service's folder)
};

struct FileOpening {
    // O_RDONLY, O_WRONLY or O_RDWR, with O_APPEND where wanted; O_TRUNC and
    // O_CREAT are taken off, the rest is fixed here.
    int access = O_RDONLY;
    // A new file only, made with mode (less the umask): O_CREAT | O_EXCL. It
    // must then be the writer's, whatever owners says.
    bool create = false;
    mode_t mode = 0600;
    FileOwners owners = FileOwners::WriterOrFolderOwner;
};

struct CheckedFile {
    FileDescriptor fd; // open only with Ok
    CheckedOpenStatus status = CheckedOpenStatus::Ok;
    int error = 0;       // the errno with CannotOpen (and with Missing, Taken: ENOENT, EEXIST)
    struct stat info {}; // with Ok: the file's; with a refusal: what was found at the name
    bool Ok() const { return status == CheckedOpenStatus::Ok; }
};

// Opens name in the folder open at folderFd (any descriptor of it, O_PATH
// too, or AT_FDCWD), as how says, through the process's FileOps
// (core/atomic_file.h), and checks what was opened: a regular file with one
// link, owned as how.owners says. Anything else is closed again at once.
CheckedFile OpenChecked(int folderFd, const std::string& name, const FileOpening& how);

// Why a file was refused, in the words every message uses ("it is a pipe, a
// socket or a device, not a regular file"); CannotOpen as its error's text.
// Empty for Ok.
std::string CheckedOpenProblem(CheckedOpenStatus status, int error);
