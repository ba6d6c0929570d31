#pragma once
// --autostart on|off: the XDG autostart entry, said on the terminal.

#include <optional>
#include <string>

// Writes (on) or removes (off) the entry; says what it did on stdout, or why
// it could not on stderr. The exit status: 0 done, 1 failed.
int SetAutostart(bool on, const std::optional<std::string>& dir);
