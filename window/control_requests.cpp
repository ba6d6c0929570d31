#include "window/control_requests.h"

#include <QSocketNotifier>
#include <chrono>
#include <memory>

#include "core/control_lines.h"
#include "core/control_socket.h"
#include "window/updater_dlg.h"

// Plain sockets: Qt's local sockets would load its network library into
// every window start for a message that comes once in a while.

bool ListenForControlRequests(QObject* parent, ControlHandler handler)
{
    std::shared_ptr<ControlListener> listener = ControlListener::Listen(CurrentControlAddress());
    if (!listener)
        return false;
    auto* notifier = new QSocketNotifier(listener->Fd(), QSocketNotifier::Read, parent);
    // The listener goes with the notifier, after it has stopped watching.
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [listener, handler = std::move(handler)] {
        std::optional<ControlCall> call = listener->Accept();
        if (!call)
            return;
        if (const std::optional<std::vector<std::string>> answer = handler(call->Request()))
            call->Answer(*answer);
    });
    return true;
}

ControlHandler WindowRequests(CUpdaterDlg& window)
{
    return [&window](std::string_view request) -> std::optional<std::vector<std::string>> {
        if (request != kRaiseRequest)
            return std::nullopt;
        // In front before it says so.
        window.BringForward();
        return std::vector<std::string>{std::string(kRaisedAnswer)};
    };
}

bool AskWindowToRaise(int timeoutMs)
{
    const ControlReply reply
        = AskControlSocket(CurrentControlAddress(), kRaiseRequest, std::chrono::milliseconds(timeoutMs));
    return reply.status == ControlAsk::Answered && reply.lines == std::vector<std::string>{std::string(kRaisedAnswer)};
}
