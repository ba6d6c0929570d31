#pragma once
// The headless copy's end of the control socket (core/running_copy.h): its
// poll loop waits on the listener too, and answers a caller once it comes.

#include <functional>
#include <memory>
#include <optional>

#include "core/control_socket.h"
#include "core/running_copy.h"
#include "core/updater.h"
#include "core/watch_types.h"

class ErrorOutput;

// Answers a caller's request: "reload" once reload() has read config.ini
// again, "status" with status and what is watched, and "raise" with no line,
// as there is no window to bring forward. Anything else ends unanswered.
void AnswerControlCall(ControlCall call, const std::function<std::optional<FileProblem>()>& reload,
                       const UpdaterStatus& status, const WatchedSources& watched);

// The socket the loop waits on. A copy that cannot listen at its start (the
// name is another program's) says so on standard error, and listens once a
// later try can: a try costs a failed bind, so it rides on the ticks and
// network changes the loop wakes for anyway.
class HeadlessControl {
public:
    explicit HeadlessControl(ErrorOutput& errors);

    // Listens now when it did not yet, and says so when it does.
    void ListenIfNotYet();
    // The listener's descriptor for the poll; -1, which poll passes over,
    // while there is none.
    int Fd() const { return m_listener ? m_listener->Fd() : -1; }
    // Answers the calls that came (the poll found Fd() readable).
    void Answer(const std::function<std::optional<FileProblem>()>& reload, const UpdaterStatus& status,
                const WatchedSources& watched);

private:
    ErrorOutput& m_errors;
    std::unique_ptr<WorkFolderListener> m_listener;
};
