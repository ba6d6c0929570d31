#include "window/control_requests.h"

#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "core/control_answers.h"
#include "core/control_lines.h"
#include "core/running_copy.h"
#include "window/updater_dlg.h"

// Plain sockets: Qt's local sockets would load its network library into
// every window start for a message that comes once in a while.

bool ListenForControlRequests(QObject* parent, ControlHandler handler)
{
    std::shared_ptr<WorkFolderListener> listener = WorkFolderListener::Listen();
    if (!listener)
        return false;
    auto* notifier = new QSocketNotifier(listener->Fd(), QSocketNotifier::Read, parent);
    // The listener goes with the notifier, after it has stopped watching.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [listener, handler = std::move(handler)] {
        if (std::optional<ControlCall> call = listener->Accept())
            handler(std::move(*call));
    });
    return true;
}

ControlHandler WindowRequests(CUpdaterDlg& window)
{
    return [&window](ControlCall call) {
        if (call.Request() == kRaiseRequest) {
            // In front before it says so.
            window.BringForward();
            call.Answer({std::string(kRaisedAnswer)});
        } else if (call.Request() == kStatusRequest) {
            call.Answer(StatusAnswer(window.Status(), window.Watching()));
        } else if (call.Request() == kReloadRequest) {
            auto waiting = std::make_shared<ControlCall>(std::move(call));
            window.ReloadConfig(
                [waiting](const std::optional<FileProblem>& problem) { waiting->Answer(ReloadAnswer(problem)); });
        }
    };
}

bool AskWindowToRaise(int timeoutMs)
{
    const ControlReply reply = AskCopyInWorkFolder(kRaiseRequest, std::chrono::milliseconds(timeoutMs));
    return reply.status == ControlAsk::Answered && reply.lines == std::vector<std::string>{std::string(kRaisedAnswer)};
}
