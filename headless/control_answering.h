#pragma once
// The headless copy's end of the control socket (core/running_copy.h): its
// poll loop waits on the listener too, and answers a caller once it comes.

#include <functional>
#include <optional>

#include "core/control_socket.h"
#include "core/updater.h"
#include "core/watch_types.h"

// Answers a caller's request: "reload" once reload() has read config.ini
// again, "status" with status and what is watched, and "raise" with no line,
// as there is no window to bring forward. Anything else ends unanswered.
void AnswerControlCall(ControlCall call, const std::function<std::optional<FileProblem>()>& reload,
                       const UpdaterStatus& status, const WatchedSources& watched);
