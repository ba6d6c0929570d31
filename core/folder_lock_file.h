#pragma once
// .corvinet.lock, the file a running copy holds locked for its whole life
// and in which it records where it listens (core/running_copy.h). It lies in
// the working folder, which may be another user's, and a root-run copy
// writes it: it is taken only as a regular file with one name, this user's
// or the folder owner's, so that nothing planted at its name can hold a start
// up or have another file truncated through it.

#include "core/checked_open.h"

inline constexpr const char* kFolderLockFile = ".corvinet.lock";

enum class FolderLockFileUse {
    // To lock it for the copy's life: made when missing (the folder owner's,
    // where root makes it), opened for writing, or for reading where it may
    // not be written (a read-only folder): a lock guards as well either way.
    Hold,
    Write, // to write the record
    Read,  // to read the record, or to see whether a copy holds the lock
};

// The current folder's lock file, opened and checked as OpenChecked does
// (non-blocking, no link followed; regular, one link, owned by this user or
// the folder's owner). With a refusal, the status says why; with Missing or
// CannotOpen after Hold, error is why it could not be made.
CheckedFile OpenFolderLockFile(FolderLockFileUse use);
