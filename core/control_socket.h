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
    // another user too, or the folder takes no socket). A socket file left
    // there by a copy that was killed is replaced: only the copy holding
    // the folder's lock listens.
    static std::unique_ptr<ControlListener> Listen(const ControlAddress& address);
    ~ControlListener();
    ControlListener(const ControlListener&) = delete;
    ControlListener& operator=(const ControlListener&) = delete;

    // Readable while a caller waits to be taken.
    int Fd() const { return m_fd.Get(); }

    // How long a trusted caller may take to send its request once taken:
    // the caller writes it right after connecting.
    static constexpr std::chrono::milliseconds kRequestWait{200};

    // Takes one waiting caller. Its call when it is trusted and sends a
    // request line within kRequestWait; nothing otherwise, and a caller of
    // another user is let go without a byte read.
    std::optional<ControlCall> Accept();

private:
    ControlListener(int fd, ControlAddress address);

    FileDescriptor m_fd;
    ControlAddress m_address;
};

enum class ControlAsk {
    Answered, // the answer's lines are there
    NoCopy,   // nothing listens at the address
    Stranger, // a process of another user listens there: nothing was sent
    NoAnswer, // no whole answer within the limit (a copy that is stuck)
};

struct ControlReply {
    ControlAsk status = ControlAsk::NoCopy;
    std::vector<std::string> lines;
};

// Connects to the copy at address, sends the request word and reads the
// answer, all within limit. A copy of this process's user or of root is
// believed, and one of alsoBelieved (the user whose folder the copy works
// in, when root asks). A socket file is reached without following a link in
// its place: a link there could lead to any other program's socket.
ControlReply AskControlSocket(const ControlAddress& address, std::string_view request, std::chrono::milliseconds limit,
                              std::optional<uid_t> alsoBelieved = std::nullopt);
