/*
 * Joins the folder's control socket to the window. A notifier on the listener's descriptor wakes
 * the event loop, the waiting calls are taken and each is moved into the handler, which
 * WindowRequests builds to match the request and answer through the call. AskWindowToRaise is the
 * asking side.
 */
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

ControlRequests::ControlRequests(QObject* parent, ControlHandler handler)
    : QObject(parent), m_handler(std::move(handler))
{
    ListenIfNotYet();
}

// The notifier stops watching before the listener closes.
ControlRequests::~ControlRequests() { m_notifier.reset(); }

bool ControlRequests::ListenIfNotYet()
{
    // False here means it was listening already, while false below means it failed; Listening()
    // tells them apart.
    if (m_listener)
        return false;
    m_listener = WorkFolderListener::Listen();
    if (!m_listener)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(m_listener->Fd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        for (ControlCall& call : m_listener->TakeCalls())
            m_handler(std::move(call));
    });
    return true;
}

ControlRequests* ListenForControlRequests(QObject* parent, ControlHandler handler)
{
    return new ControlRequests(parent, std::move(handler));
}

ControlHandler WindowRequests(CUpdaterDlg& window)
{
    // Holds the window by reference, so the handler must not be called after the window is gone.
    return [&window](ControlCall call) {
        if (call.Request() == kRaiseRequest) {
            // In front before it says so.
            window.BringForward();
            call.Answer({std::string(kRaisedAnswer)});
        } else if (call.Request() == kStatusRequest) {
            call.Answer(StatusAnswer(window.Status(), window.Watching()));
        } else if (call.Request() == kReloadRequest) {
            // The reload answers after this handler may have returned, so the callback shares
            // ownership and keeps the call alive until then.
            auto waiting = std::make_shared<ControlCall>(std::move(call));
            window.ReloadConfig(
                [waiting](const std::optional<FileProblem>& problem) { waiting->Answer(ReloadAnswer(problem)); });
        }
    };
}

bool AskWindowToRaise(int timeoutMs)
{
    const ControlReply reply = AskCopyInWorkFolder(kRaiseRequest, std::chrono::milliseconds(timeoutMs));
    // Only the exact one-line answer counts; an extra line gives false.
    return reply.status == ControlAsk::Answered && reply.lines == std::vector<std::string>{std::string(kRaisedAnswer)};
}
