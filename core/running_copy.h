#pragma once
// The copy that works in the current folder, from its own end and from a
// caller's. The copy listens on the folder's control socket and writes down
// where in the folder's lock file; a caller (a second start, --set, --status)
// reads it there, so that it finds the copy whatever its own environment:
// root finds a service's socket in the unit's runtime folder, or a user's in
// that user's.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/control_socket.h"
#include "core/folder_lock_file.h"
#include "core/text.h"

// The control socket of the copy working in the current folder, at
// ListeningControlAddress, its address recorded in the lock file where this
// copy may write it; the record is cleared again as the listener goes.
class WorkFolderListener {
public:
    // Nothing when the copy cannot listen.
    static std::unique_ptr<WorkFolderListener> Listen();
    ~WorkFolderListener();
    WorkFolderListener(const WorkFolderListener&) = delete;
    WorkFolderListener& operator=(const WorkFolderListener&) = delete;

    // As ControlListener's.
    int Fd() const { return m_listener->Fd(); }
    std::vector<ControlCall> TakeCalls() { return m_listener->TakeCalls(); }

private:
    explicit WorkFolderListener(std::unique_ptr<ControlListener> listener);

    std::unique_ptr<ControlListener> m_listener;
    bool m_recorded = false;
};

// What a copy that cannot listen says, once: the standard error line, and
// the window's log entry (its two fields, the second the address). Another
// program holding the name is the likely cause; the copy works on, out of
// reach of --set, --status and a second start, and tries again at each tick
// and network change.
std::string NotListeningLine();
Text NotListeningEntry();
Text ControlAddressEntry();
// What it says, once, when a later try listens: from then on they reach it.
std::string ListeningNowLine();
Text ListeningNowEntry();

// Asks the copy working in the current folder: at the address its lock file
// records, else at the one this process's environment gives. A copy run by
// the folder's owner is believed as well as one of this user or root. Where
// none answers there, the folder's lock tells whether a copy runs all the
// same (Unreachable, with its process) or none does (NoCopy, or Stranger
// when another user holds the name).
ControlReply AskCopyInWorkFolder(std::string_view request, std::chrono::milliseconds limit);
