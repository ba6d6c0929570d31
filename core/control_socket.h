#pragma once
// The control socket on plain sockets, for either front-end: the copy that
// works in a folder listens and answers requests; a second start, or a
// command, asks it. Each end learns from the kernel which user is at the
// other (SO_PEERCRED): a copy answers only its own user and root, and a
// caller believes only a copy of its own user or of root, wherever the
// socket lives.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "core/control_address.h"
#include "core/file_descriptor.h"

// This process's user and root: whom a copy answers, and whose copy a caller believes.
bool IsTrustedPeer(uid_t peer);

// One caller's request, taken from the listener. The connection ends with
// the answer, or unanswered when the call is dropped.
class ControlCall {
public:
    ControlCall(int fd, std::string request);

    const std::string& Request() const { return m_request; }
    // Sends the lines (control_lines.h) and ends the call. Never waits: a
    // caller that reads nothing loses its answer.
    void Answer(const std::vector<std::string>& lines);

private:
    FileDescriptor m_fd;
    std::string m_request;
};

class ControlListener {
public:
    // Listens at address; nothing when it cannot (the name is taken, by
    // another user too, or the folder takes no socket). A socket file goes
    // only into a folder of this user's that no one else may write, however
    // long its path; one left there by a copy that was killed is replaced:
    // only the copy holding the folder's lock listens.
    static std::unique_ptr<ControlListener> Listen(const ControlAddress& address);
    ~ControlListener();
    ControlListener(const ControlListener&) = delete;
    ControlListener& operator=(const ControlListener&) = delete;

    // Readable while a caller waits to be taken or a taken one has sent more.
    int Fd() const { return m_ready.Get(); }

    // How long a trusted caller may take to send its request once taken:
    // the caller writes it right after connecting.
    static constexpr std::chrono::milliseconds kRequestWait{200};

    // Takes the callers that wait and reads what the taken ones sent, never
    // waiting for either. A caller of another user is let go as it is
    // taken, without a byte read, and the next callers are taken a moment
    // later (a flood of them then waits in the kernel, not in the copy); the
    // calls are those of trusted callers whose request line is whole. A caller whose line does not come within
    // kRequestWait, or that sends no request, is let go unanswered.
    std::vector<ControlCall> TakeCalls();

private:
    struct Taken {
        FileDescriptor fd;
        std::string bytes;
        std::chrono::steady_clock::time_point deadline;
    };

    ControlListener(FileDescriptor listener, FileDescriptor ready, FileDescriptor rest, FileDescriptor folder,
                    ControlAddress address);
    // Takes a batch of the callers that wait; true when it let another
    // user's go.
    bool TakeWaiting(std::vector<ControlCall>& calls);
    void WatchListener(bool watch);
    // Reads what the caller sent; true when it is done with, a call or let go.
    static bool ReadRequest(Taken& taken, std::vector<ControlCall>& calls);

    FileDescriptor m_listener;
    FileDescriptor m_ready;  // an epoll set of the listener, the rest's timer and the taken callers
    FileDescriptor m_rest;   // armed while the copy takes no callers after a stranger
    FileDescriptor m_folder; // the socket file's folder; none for an abstract name
    ControlAddress m_address;
    std::vector<Taken> m_taken;
};

enum class ControlAsk {
    Answered,    // the answer's lines are there
    NoCopy,      // nothing listens at the address
    Unreachable, // a copy runs, but takes no caller there (the name is another's, or its queue stays full)
    Stranger,    // a process of another user listens there: nothing was sent
    NoAnswer,    // the request went, but no whole answer came within the limit (a copy that is stuck)
};

struct ControlReply {
    ControlAsk status = ControlAsk::NoCopy;
    std::vector<std::string> lines;
    std::optional<uid_t> stranger; // who listens there, when it is another user
    pid_t copy = 0;                // Unreachable: the copy's process, when it is known
};

// Connects to the copy at address, sends the request word and reads the
// answer, all within limit; a queue full of other callers is tried again
// until then. A copy of this process's user or of root is
// believed, and one of alsoBelieved (the user whose folder the copy works
// in, when root asks). A socket file is reached without following a link in
// its place: a link there could lead to any other program's socket.
ControlReply AskControlSocket(const ControlAddress& address, std::string_view request, std::chrono::milliseconds limit,
                              std::optional<uid_t> alsoBelieved = std::nullopt);
