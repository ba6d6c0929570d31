#pragma once
// The program's command line: which front-end runs, and in which folder.

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    enum class Action {
        Window,    // no arguments: the window, as the program has always started
        Headless,  // --headless: the service without a window, until a signal ends it
        Once,      // --once: one check and one synchronisation, then exit
        DryRun,    // --dry-run: what a synchronisation would do, changing nothing
        Autostart, // --autostart on|off: write or remove the autostart entry, then exit
        Set,       // --set TAG=VALUE... and/or --set-password: write config.ini, then exit
        Show,      // --show: the settings in force on stdout
        Status,    // --status: how the copy running in the folder stands
        Help,      // --help: usage on stdout
        Version,   // --version
        Error,     // anything else: one line and the usage on stderr
    };
    Action action = Action::Window;
    // --dir DIR: the working folder as given.
    std::optional<std::string> dir;
    // --user-dir: the per-user folder, as the menu, autostart and user unit use.
    bool userDir = false;
    // --system[=NAME]: the system unit's folder, or its instance NAME's
    // (checked to be an instance name systemd takes).
    bool system = false;
    std::string systemInstance;
    bool autostartOn = false;
    // --set's TAG=VALUE arguments as given, in order; --set-password.
    std::vector<std::string> sets;
    bool setPassword = false;
    // What to print for Help, Version and Error.
    std::string text;
};

// argv[0] is the program; nothing in argv is kept after the call.
CommandLine ParseCommandLine(int argc, const char* const* argv);
