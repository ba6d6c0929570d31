#pragma once
// Replacing a file so that a crash, a full disk or a kill at any moment
// leaves either the old file or the new one, never a mix.

#include <string>
#include <string_view>
#include <sys/types.h>

enum class AtomicWriteStatus {
    Ok,
    CannotCreate,  // no temporary file could be made next to the target
    WriteFailed,   // a write of the data failed (the old file is untouched)
    CloseFailed,   // flushing to disk or closing failed (the old file is untouched)
    CannotReplace, // the new file could not take the old one's place
};

// Writes bytes to a temporary file in path's folder, flushes it to disk and
// renames it over path. The new file gets the given mode. On any failure the
// temporary file is removed and path is as it was.
AtomicWriteStatus WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t mode);
