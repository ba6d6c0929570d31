#include "headless/control_answering.h"

#include "core/control_answers.h"
#include "core/control_lines.h"

void AnswerControlCall(ControlCall call, const std::function<std::optional<FileProblem>()>& reload,
                       const UpdaterStatus& status, const WatchedSources& watched)
{
    if (call.Request() == kReloadRequest)
        call.Answer(ReloadAnswer(reload()));
    else if (call.Request() == kStatusRequest)
        call.Answer(StatusAnswer(status, watched));
    else if (call.Request() == kRaiseRequest)
        call.Answer({});
}
