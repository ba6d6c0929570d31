#pragma once
// How things stand, in the few short lines a tray icon's tip, --status and
// the service manager's status show.

#include "core/text.h"
#include "core/updater_events.h"
#include "core/watch_types.h"

// Up to four lines, joined by "\n", each whole: the last address, when the
// check found it and which check site answered; whether every zone carries
// it, or how many do not; why the latest check failed, if it did (the
// program's title while none of these is known); and either that no
// automatic check runs or what is watched, if anything. watched has no
// default, so that no front-end leaves out what it watches.
Text StatusTip(const UpdaterStatus& status, const WatchedSources& watched);

// What is watched between checks, in one line; empty when nothing is.
Text WatchLine(const WatchedSources& watched);

// Whether the latest check or synchronisation failed: the icon says so
// until everything is current again.
bool StatusShowsFailure(const UpdaterStatus& status);
