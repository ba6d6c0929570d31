#pragma once
// One writer at a time for a file of a folder: the window's save, the sites'
// dialog, --set and --set-password each hold the folder's write lock from
// before they read what they change until the new config.ini is in place, so
// that no writer reports values written that another has just overwritten.
//
// The lock is an exclusive flock on the folder's own descriptor. It needs no
// file of its own: none to make in a folder of another owner or a read-only
// one, none left behind, none that could itself be a planted link. It locks
// the very folder the link rule reached, so the lock and the write cannot
// part; and it is apart from the single-copy lock on .corvinet.lock, which a
// running copy holds for its whole life.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "core/atomic_file.h"
#include "core/file_descriptor.h"
#include "core/link_rule.h"

// How long a writer waits for another to finish before it gives up.
inline constexpr std::chrono::milliseconds kFolderWriteLockWait{5000};

class LockedFileWrite {
public:
    // Reaches path under the link rule and takes the write lock of the folder
    // that holds the file, waiting up to wait while another writer has it.
    explicit LockedFileWrite(const std::string& path, std::chrono::milliseconds wait = kFolderWriteLockWait);

    // Ok when the file may be read and replaced; otherwise why not
    // (ForeignLink, Busy, CannotCreate), and nothing was done.
    const AtomicWriteResult& Start() const { return m_start; }

    // Where the file is, for reading it: its folder (O_PATH) and its name.
    int Folder() const { return m_place.folder.Get(); }
    const std::string& Name() const { return m_place.name; }

    // Replaces the file as WriteFileAtomically does. Only after a good Start().
    AtomicWriteStatus Replace(std::string_view bytes, mode_t mode) const;

private:
    PathLookup m_place;
    FileDescriptor m_lock;
    AtomicWriteResult m_start;
};

// Start() and Replace() in one, for a writer that reads nothing first.
AtomicWriteResult ReplaceFileLocked(const std::string& path, std::string_view bytes, mode_t mode);
