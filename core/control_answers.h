#pragma once
// What a running copy answers the requests of the control socket with, the
// same from either front-end (core/control_lines.h names the requests).

#include <optional>
#include <string>
#include <vector>

#include "core/updater.h"
#include "core/watch_types.h"

// Why config.ini could not be read, as one line of standard error says it.
std::string FileProblemText(const FileProblem& problem);

// The answer to a reload: done, or why the settings in force stay.
std::vector<std::string> ReloadAnswer(const std::optional<FileProblem>& problem);

// The answer to a status request: the tray icon's tip, a line each, in UTF-8.
std::vector<std::string> StatusAnswer(const UpdaterStatus& status, const WatchedSources& watched);
