#pragma once
// How things stand, in the few short lines a tray icon's tip can show.

#include "core/text.h"
#include "core/updater_events.h"

// At most kStatusTipMax characters.
inline constexpr int kStatusTipMax = 127;

// Up to three lines, joined by "\n": the last address, when the check
// found it and which check site answered; whether every zone carries it, or
// how many do not; and why the latest check failed, if it did. The
// program's title while nothing is known.
Text StatusTip(const UpdaterStatus& status);

// Whether the latest check or synchronisation failed: the icon says so
// until everything is current again.
bool StatusShowsFailure(const UpdaterStatus& status);
