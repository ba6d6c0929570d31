#pragma once
// The window front-end, loaded only when the window is wanted.

#include <optional>
#include <string>

#include "window/window_module.h"

// The line to print when the window module is in neither place, as on a
// server where only the program's package is installed.
std::optional<std::string> WindowModuleMissing();

// Loads the window module from next to the program file (the build folder)
// or from its installed place, and runs the task. The module's status, or 1
// when it cannot be loaded (with the reason on stderr).
int RunWindowModule(const char* programName, WindowModuleTask task);
