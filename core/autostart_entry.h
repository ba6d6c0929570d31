#pragma once
// The XDG autostart entry that starts the window at login: written by the
// command line's --autostart and by the window's settings alike.

#include <optional>
#include <string>

// $XDG_CONFIG_HOME/autostart/corvinet.desktop (~/.config/autostart/...).
std::string AutostartEntryPath();

// The entry starts this program file in the folder --dir names, or in the
// per-user folder when dir is empty.
std::string AutostartEntry(const std::string& program, const std::optional<std::string>& dir);

bool AutostartEntryExists();

enum class AutostartChange {
    Done,
    NothingToRemove,
    ControlCharacters, // the program's or the folder's path cannot go into an Exec line
    CannotMakeFolder,  // error says why
    CannotWrite,
    CannotRemove, // error says why
    ForeignLink,  // another user's link on the way (core/link_rule.h): nothing changed
};

struct AutostartResult {
    AutostartChange change = AutostartChange::Done;
    int error = 0;
    std::string refusedLink; // with ForeignLink, as a full path
};

// Writes the entry for the running program file; absoluteDir as for
// AutostartEntry.
AutostartResult WriteAutostartEntry(const std::optional<std::string>& absoluteDir);
AutostartResult RemoveAutostartEntry();
