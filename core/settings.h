#pragma once
// The applied settings: what config.ini holds and the engine works with.
// The updater owns the one value in force; a front-end's form edits a copy.

#include <optional>
#include <vector>

#include "core/int_field.h"
#include "core/text.h"

// The most zones config.ini carries and a zone list keeps.
inline constexpr int kMaxZones = 20;
// Used while config.ini names no check site of its own.
inline constexpr const char* kDefaultCheckHost = "checkip.dyndns.org";
// A configuration read runs its first check this soon.
inline constexpr int kFirstTickDelayMs = 50;
// What the numeric settings admit, wherever they are typed. The balloon time
// takes any integer; the log size admits 0, which switches the log file off.
inline constexpr IntFieldRange kCheckMinutesRange{0, 120};
// The check period of a config.ini the command line makes: a service set up
// with --set alone checks. A file without the tag still reads as 0.
inline constexpr int kNewFileCheckMinutes = 10;
inline constexpr IntFieldRange kLogSizeKbRange{0, 10000};
// The window's caption, the tray icon's tip and the balloons' title.
inline constexpr const char* kProgramTitle = "Dynamic Corvinet";

struct Settings {
    Text user;
    Text password;           // the password itself, never its stored form
    int checkMinutes = 0;    // 0: no automatic checks
    int notifySeconds = 0;   // 0: no balloons
    int hideAtStart = 0;     // 1: hide into the tray at start
    int logSizeKb = 0;       // 0: no log.inf, and the window keeps 1 KB
    std::vector<Text> zones; // at most kMaxZones, in config.ini's order
    // One check site or a list of them, as ReadCheckHostSetting reads it.
    Text checkHost = kDefaultCheckHost;
    Text serviceHost;
    // Checks also at once when the network or the router says the address
    // may have changed; false: the periodic checks only.
    bool watch = true;
    // The router whose announcements count, as a dotted quad; empty: the
    // default route's gateway.
    Text router;
    // config.ini's own text of a host setting that was refused, whole or in
    // part (a list of check sites also when it is too long): the default or
    // the usable rest serves meanwhile, and a save writes the user's text back.
    std::optional<Text> refusedCheckHost;
    std::optional<Text> refusedServiceHost;
    std::optional<Text> refusedRouter;
    // A stored password this user's key cannot open. No logon is tried with
    // it, and a save keeps it as it is until the user types a new password.
    std::optional<Text> unopenedPassword;
};

// Whether the settings ask for watching the network and the router: only
// where checks run automatically at all.
inline bool WatchWanted(const Settings& settings) { return settings.watch && settings.checkMinutes > 0; }
