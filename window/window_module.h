#pragma once
// The window front-end is a module the program loads only in window mode, so
// that a run without a window maps no Qt library. This is the one function it
// exports; the program and the module agree on it through this header alone.

// What the module is asked to do.
enum WindowModuleTask : int {
    kWindowRun = 0,        // the window, until the user ends it
    kWindowFolderBusy = 1, // only say that another copy works in this folder
};

// Status 2 when no display can be opened, 3 after kWindowFolderBusy.
using WindowModuleEntry = int (*)(int argc, char** argv, int task);
inline constexpr const char* kWindowModuleEntryName = "corvinet_window_main";
inline constexpr const char* kWindowModuleFile = "libcorvinet-window.so";
