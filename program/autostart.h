#pragma once
// The XDG autostart entry that starts the window at login.

#include <optional>
#include <string>

// $XDG_CONFIG_HOME/autostart/corvinet.desktop (~/.config/autostart/...).
std::string AutostartEntryPath();

// The entry starts this program file in the folder --dir names, or in the
// per-user folder when dir is empty.
std::string AutostartEntry(const std::string& program, const std::optional<std::string>& dir);

// Writes (on) or removes (off) the entry; says what it did on stdout, or why
// it could not on stderr. The exit status: 0 done, 1 failed.
int SetAutostart(bool on, const std::optional<std::string>& dir);
