#pragma once
// Where the program works, and the guard against two copies working there.

#include <optional>
#include <string>

#include "program/command_line.h"

// Enters the folder the command line names: --dir DIR as given, --user-dir
// the per-user folder (made 0700 when missing), --system[=NAME] the system
// unit's (program/system_folder.h), otherwise the current one.
// The line to print when that fails.
std::optional<std::string> EnterWorkFolder(const CommandLine& line);

// The current folder's full path.
std::string CurrentFolder();

// An advisory lock on .corvinet.lock in the working folder, held until the
// process ends (the descriptor is never closed, and not inherited).
enum class FolderLock {
    Taken,
    Busy,        // another copy holds it
    NotPossible, // no lock file could be opened or locked: see the note
    Refused,     // something else is at its name (core/folder_lock_file.h): see the note
};
FolderLock LockWorkFolder(std::string& note);

// Whether the window can hope for a display: Qt's platform as
// QT_QPA_PLATFORM names it, or X11 or Wayland as the session says.
bool DisplayAvailable();
