#pragma once
// A second start in the same working folder asks the window that works
// there to come forward, over a local socket only this user can reach.

#include <QString>
#include <functional>

class QObject;

// The socket of the window working in the current folder.
QString RaiseSocketPath();

// Listens on the socket; onRaise runs for each request. False when the
// socket could not be made.
bool ListenForRaiseRequests(QObject* parent, std::function<void()> onRaise);

// Asks the window of this folder to come forward; true once it says it is
// in front, false when none said so within about timeoutMs (connecting,
// sending and the answer each get that long).
bool AskWindowToRaise(int timeoutMs);
