#pragma once
// The window's end of the control socket (core/running_copy.h): requests
// are taken on the window's thread as the event loop sees them come.

#include <functional>

#include "core/control_socket.h"

class CUpdaterDlg;
class QObject;

// Answers the call, now or later, or drops it unanswered (a request the
// window does not know).
using ControlHandler = std::function<void(ControlCall call)>;

// Listens on the control socket of the current folder while parent lives;
// handler takes each request. False when the socket could not be made.
bool ListenForControlRequests(QObject* parent, ControlHandler handler);

// The requests the window answers: "raise" (a second start) brings it
// forward, then says so; "status" gets the tray icon's tip; "reload" (a
// writer of config.ini) reads the settings again and answers once they are
// read.
ControlHandler WindowRequests(CUpdaterDlg& window);

// Asks the window of this folder to come forward; true once it says it is
// in front, false when none that is believed said so within timeoutMs.
bool AskWindowToRaise(int timeoutMs);
