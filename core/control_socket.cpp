#include "core/control_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

#include "core/control_lines.h"
#include "core/file_descriptor.h"

namespace {

using Clock = std::chrono::steady_clock;

// The socket address of address, and its length; 0 when the name does not fit.
socklen_t SocketAddress(const ControlAddress& address, sockaddr_un& socket)
{
    socket = {};
    socket.sun_family = AF_UNIX;
    // An abstract name starts with a NUL and is exactly as long as given.
    const std::size_t offset = address.abstract ? 1 : 0;
    if (address.name.empty() || offset + address.name.size() >= sizeof socket.sun_path)
        return 0;
    std::memcpy(socket.sun_path + offset, address.name.data(), address.name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + address.name.size()
                                  + (address.abstract ? 0 : 1));
}

std::optional<uid_t> PeerUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return std::nullopt;
    return peer.uid;
}

// Waits until fd is readable or the deadline passes; false for the latter.
bool WaitReadable(int fd, Clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

// Connects socket to the copy at address; false with errno set when it
// cannot. A socket file is opened first without following a link, and then
// reached through that very inode, as the kernel's own folder of this
// process's descriptors names it.
bool ConnectTo(int socket, const ControlAddress& address)
{
    sockaddr_un socketAddress;
    if (address.abstract) {
        const socklen_t size = SocketAddress(address, socketAddress);
        return ::connect(socket, reinterpret_cast<const sockaddr*>(&socketAddress), size) == 0;
    }
    const FileDescriptor inode(::open(address.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (inode.Get() < 0)
        return false;
    struct stat info {};
    if (::fstat(inode.Get(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        errno = ECONNREFUSED;
        return false;
    }
    ControlAddress byInode{"/proc/self/fd/" + std::to_string(inode.Get()), false};
    // Without /proc the path itself serves; the check above still holds
    // unless the file is swapped in this very moment.
    if (::access("/proc/self/fd", F_OK) != 0)
        byInode.name = address.name;
    const socklen_t size = SocketAddress(byInode, socketAddress);
    return size != 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&socketAddress), size) == 0;
}

} // namespace

bool IsTrustedPeer(uid_t peer) { return peer == ::geteuid() || peer == 0; }

ControlCall::ControlCall(int fd, std::string request) : m_fd(fd), m_request(std::move(request)) {}

void ControlCall::Answer(const std::vector<std::string>& lines)
{
    if (!m_fd.Valid())
        return;
    // A fresh socket's buffer takes a whole answer of the bounded size; a
    // caller gone by now loses nothing.
    const std::string text = ControlAnswerText(lines);
    [[maybe_unused]] const ssize_t sent = ::send(m_fd.Get(), text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    m_fd.Reset();
}

ControlListener::ControlListener(int fd, ControlAddress address) : m_fd(fd), m_address(std::move(address)) {}

ControlListener::~ControlListener()
{
    m_fd.Reset();
    if (!m_address.abstract)
        ::unlink(m_address.name.c_str());
}

std::unique_ptr<ControlListener> ControlListener::Listen(const ControlAddress& address)
{
    sockaddr_un socketAddress;
    const socklen_t size = SocketAddress(address, socketAddress);
    if (size == 0)
        return nullptr;
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (listener.Get() < 0)
        return nullptr;
    if (!address.abstract) {
        ::unlink(address.name.c_str());
        // The file is made with the socket's own mode: this user's alone,
        // without touching the umask other threads may be using.
        ::fchmod(listener.Get(), 0600);
    }
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&socketAddress), size) != 0)
        return nullptr;
    // Made, so removed again by the listener from here on.
    std::unique_ptr<ControlListener> made(new ControlListener(listener.Release(), address));
    if (::listen(made->m_fd.Get(), 4) != 0)
        return nullptr;
    return made;
}

std::optional<ControlCall> ControlListener::Accept()
{
    FileDescriptor caller(::accept4(m_fd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (caller.Get() < 0)
        return std::nullopt;
    const std::optional<uid_t> user = PeerUser(caller.Get());
    if (!user || !IsTrustedPeer(*user))
        return std::nullopt;
    const Clock::time_point deadline = Clock::now() + kRequestWait;
    std::string bytes;
    for (;;) {
        ControlRequest request = ReadControlRequest(bytes);
        if (request.read == ControlRead::Complete)
            return ControlCall(caller.Release(), std::move(request.word));
        if (request.read == ControlRead::Refused || !WaitReadable(caller.Get(), deadline))
            return std::nullopt;
        char chunk[kControlRequestMaxBytes];
        const ssize_t n = ::recv(caller.Get(), chunk, sizeof chunk - bytes.size(), 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return std::nullopt;
        if (n > 0)
            bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

ControlReply AskControlSocket(const ControlAddress& address, std::string_view request, std::chrono::milliseconds limit,
                              std::optional<uid_t> alsoBelieved)
{
    const Clock::time_point deadline = Clock::now() + limit;
    sockaddr_un socketAddress;
    if (SocketAddress(address, socketAddress) == 0)
        return {ControlAsk::NoCopy, {}};
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.Get() < 0)
        return {ControlAsk::NoCopy, {}};
    if (!ConnectTo(socket.Get(), address))
        // A full queue: the copy takes no callers.
        return {errno == EAGAIN ? ControlAsk::NoAnswer : ControlAsk::NoCopy, {}};
    const std::optional<uid_t> user = PeerUser(socket.Get());
    if (!user || !(IsTrustedPeer(*user) || user == alsoBelieved))
        return {ControlAsk::Stranger, {}};

    const std::string line = std::string(request) + "\n";
    if (::send(socket.Get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return {ControlAsk::NoAnswer, {}};
    std::string bytes;
    for (;;) {
        if (!WaitReadable(socket.Get(), deadline))
            return {ControlAsk::NoAnswer, {}};
        char chunk[4096];
        const ssize_t n = ::recv(socket.Get(), chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n > 0)
            bytes.append(chunk, static_cast<std::size_t>(n));
        ControlAnswer answer = ReadControlAnswer(bytes, n <= 0);
        if (answer.read == ControlRead::Complete)
            return {ControlAsk::Answered, std::move(answer.lines)};
        if (answer.read == ControlRead::Refused || n <= 0)
            return {ControlAsk::NoAnswer, {}};
    }
}
