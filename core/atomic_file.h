#pragma once
// Replacing a file so that a crash, a full disk or a kill at any moment
// leaves either the old file or the new one, never a mix.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/link_rule.h"

enum class AtomicWriteStatus {
    Ok,
    CannotCreate,  // no temporary file could be made next to the target
    NotWritable,   // the target is there but may not be written (read-only)
    WriteFailed,   // a write of the data failed (the old file is untouched)
    CloseFailed,   // flushing to disk or closing failed (the old file is untouched)
    CannotReplace, // the new file could not take the old one's place
    DiskFull,      // some step ran out of space or quota (the old file is untouched)
    ForeignLink,   // a link on the way belongs to another user (core/link_rule.h): nothing was written
    Busy,          // another writer held the folder's write lock all the while (core/locked_file_write.h)
};

struct AtomicWriteResult {
    AtomicWriteStatus status = AtomicWriteStatus::Ok;
    std::string refusedLink; // with ForeignLink: the link, as a full path
};

// Writes bytes to a temporary file in the target's folder, flushes it to disk
// and renames it over the target. A path that is a symbolic link is written
// through, under the link rule: the target is the file the link ends at. The
// new file gets the given mode, and the old file's owner where the process
// may give it. The temporary file is always made new (O_EXCL, checked as
// core/checked_open.h checks), whatever another user left at its name. On any
// failure the temporary file is removed and the target is as it was.
AtomicWriteResult WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);

// The same for the file name in the folder open at folderFd, reached
// already: a link in name's place now is replaced, never followed.
AtomicWriteStatus ReplaceFileIn(int folderFd, const std::string& name, std::string_view bytes, mode_t mode);

// Why nothing can be written where FindWritePlace did not reach: ForeignLink,
// or CannotCreate as for a missing folder or a loop of links.
AtomicWriteResult UnreachedPlace(const PathLookup& place);

// Overwrites the existing file at path with bytes, truncating it first: for a
// file whose folder takes no temporary file. Not atomic. Never creates path.
// Links under the link rule, as above.
AtomicWriteResult WriteFileInPlace(const std::string& path, std::string_view bytes);

// mode less the process's umask, as open() would make a new file; read
// without changing the umask, which other threads may be using.
mode_t LessUmask(mode_t mode);

// The system calls the writers above make, one object for the process. Tests
// put in their own to make one step fail; SetFileOps(nullptr) puts back the
// real ones.
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual int Open(int folderFd, const char* name, int flags, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(int folderFd, const char* from, const char* to);
};
FileOps& CurrentFileOps();
void SetFileOps(FileOps* ops);
