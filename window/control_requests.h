#pragma once
// The window's end of the control socket (core/control_socket.h): requests
// are taken on the window's thread as the event loop sees them come.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CUpdaterDlg;
class QObject;

// The answer's lines to a request; nothing for a request the window does not
// know, which ends the call unanswered.
using ControlHandler = std::function<std::optional<std::vector<std::string>>(std::string_view request)>;

// Listens on the control socket of the current folder while parent lives;
// handler answers each request. False when the socket could not be made.
bool ListenForControlRequests(QObject* parent, ControlHandler handler);

// The requests the window answers: "raise" (a second start) brings it
// forward, then says so.
ControlHandler WindowRequests(CUpdaterDlg& window);

// Asks the window of this folder to come forward; true once it says it is
// in front, false when none of this user or root said so within timeoutMs.
bool AskWindowToRaise(int timeoutMs);
