/*
 * Answers callers on the control socket: Answer takes the waiting calls off the listener and hands
 * each to AnswerControlCall, and does nothing while no listen has succeeded.
 */
#include "headless/control_answering.h"

#include "core/control_answers.h"
#include "core/control_lines.h"
#include "headless/error_output.h"

void AnswerControlCall(ControlCall call, const std::function<std::optional<FileProblem>()>& reload,
                       const UpdaterStatus& status, const WatchedSources& watched)
{
    // reload() runs to its end before its answer is built, so the caller learns of the problem it
    // returned.
    if (call.Request() == kReloadRequest)
        call.Answer(ReloadAnswer(reload()));
    else if (call.Request() == kStatusRequest)
        call.Answer(StatusAnswer(status, watched));
    else if (call.Request() == kRaiseRequest)
        call.Answer({});
}

HeadlessControl::HeadlessControl(ErrorOutput& errors) : m_errors(errors), m_listener(WorkFolderListener::Listen())
{
    if (!m_listener)
        m_errors.Say(JournalPriority::Warning, NotListeningLine());
}

void HeadlessControl::ListenIfNotYet()
{
    if (m_listener)
        return;
    // A failed try stays silent: the constructor has already warned, and this runs again on later
    // wakes.
    m_listener = WorkFolderListener::Listen();
    if (m_listener)
        m_errors.Say(JournalPriority::Notice, ListeningNowLine());
}

void HeadlessControl::Answer(const std::function<std::optional<FileProblem>()>& reload, const UpdaterStatus& status,
                             const WatchedSources& watched)
{
    if (!m_listener)
        return;
    // Each call is moved into the by-value parameter, so it ends before the next is answered.
    for (ControlCall& call : m_listener->TakeCalls())
        AnswerControlCall(std::move(call), reload, status, watched);
}
