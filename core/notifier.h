#pragma once
// Which log entries the user hears about: the notifier decides what deserves
// a balloon; the tray decides only how to show it.

#include <optional>

#include "core/operation_log.h"
#include "core/updater_events.h"

// Entries of level 1 (progress, success) and 2 (failure) deserve a balloon
// while balloons are on (notifySeconds > 0): the stamp, first and second
// text, shown for notifySeconds.
std::optional<Balloon> BalloonFor(const LogEntry& entry, int notifySeconds);
