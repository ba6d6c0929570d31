#pragma once
// The window's end of the control socket (core/running_copy.h): requests
// are taken on the window's thread as the event loop sees them come.

#include <QObject>
#include <functional>
#include <memory>

#include "core/control_socket.h"
#include "core/running_copy.h"

class CUpdaterDlg;
class QSocketNotifier;

// Answers the call, now or later, or drops it unanswered (a request the
// window does not know).
using ControlHandler = std::function<void(ControlCall call)>;

// The control socket of the current folder while its parent lives; handler
// takes each request.
class ControlRequests final : public QObject {
public:
    ControlRequests(QObject* parent, ControlHandler handler);
    ~ControlRequests() override;

    bool Listening() const { return m_listener != nullptr; }
    // Listens now when it did not yet (the name was another program's at
    // the start); true when this call made it listen.
    bool ListenIfNotYet();

private:
    ControlHandler m_handler;
    std::unique_ptr<WorkFolderListener> m_listener;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Listens on the control socket of the current folder while parent lives;
// handler takes each request. Owned by parent; it may not be listening.
ControlRequests* ListenForControlRequests(QObject* parent, ControlHandler handler);

// The requests the window answers: "raise" (a second start) brings it
// forward, then says so; "status" gets the tray icon's tip; "reload" (a
// writer of config.ini) reads the settings again and answers once they are
// read.
ControlHandler WindowRequests(CUpdaterDlg& window);

// Asks the window of this folder to come forward; true once it says it is
// in front, false when none that is believed said so within timeoutMs.
bool AskWindowToRaise(int timeoutMs);
