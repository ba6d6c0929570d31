#include "core/control_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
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

bool ProcessFoldersThere() { return ::access("/proc/self/fd", F_OK) == 0; }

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
    if (::fstat(inode.Get(), &info) != 0 || !S_ISSOCK(info.st_mode)
        || (address.fileOwner && info.st_uid != *address.fileOwner)) {
        errno = ECONNREFUSED;
        return false;
    }
    ControlAddress byInode{"/proc/self/fd/" + std::to_string(inode.Get()), false, std::nullopt};
    // Without /proc the path itself serves; the check above still holds
    // unless the file is swapped in this very moment.
    if (!ProcessFoldersThere())
        byInode.name = address.name;
    const socklen_t size = SocketAddress(byInode, socketAddress);
    return size != 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&socketAddress), size) == 0;
}

// The folder a socket file goes into, as its descriptor, and the file's
// name; nothing when the folder is not this user's alone to write, where
// another could put something else in the socket's place.
std::optional<std::pair<FileDescriptor, std::string>> SocketFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
        return std::nullopt;
    const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
    FileDescriptor folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.Valid() || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0)
        return std::nullopt;
    return std::make_pair(std::move(folder), path.substr(slash + 1));
}

// A stranger's flood is taken in batches of this many per wake-up, so that
// a trusted caller behind it waits only for the batches before its own.
constexpr int kTakenPerWake = 64;
// Callers taken whose line has not come yet; one more lets the oldest go.
constexpr std::size_t kTakenMax = 8;
// Room for callers between two wake-ups of a copy busy with a request.
constexpr int kQueueLength = 64;
// After letting another user's caller go, the copy takes no callers for this
// long: a flood then waits in the kernel's queue (its sender asleep in
// connect), and costs the copy one wake-up of a whole queue each time, not
// one for each connection. A trusted caller waits beside it.
constexpr std::chrono::milliseconds kRestAfterStranger{5};

ControlReply Ended(ControlAsk status)
{
    ControlReply reply;
    reply.status = status;
    return reply;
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

ControlListener::ControlListener(FileDescriptor listener, FileDescriptor ready, FileDescriptor rest,
                                 FileDescriptor folder, ControlAddress address)
    : m_listener(std::move(listener)), m_ready(std::move(ready)), m_rest(std::move(rest)), m_folder(std::move(folder)),
      m_address(std::move(address))
{
}

ControlListener::~ControlListener()
{
    m_listener.Reset();
    if (m_folder.Valid())
        ::unlinkat(m_folder.Get(), m_address.name.substr(m_address.name.rfind('/') + 1).c_str(), 0);
}

std::unique_ptr<ControlListener> ControlListener::Listen(const ControlAddress& address)
{
    sockaddr_un socketAddress;
    FileDescriptor folder;
    ControlAddress bound = address;
    if (!address.abstract) {
        std::optional<std::pair<FileDescriptor, std::string>> inFolder = SocketFolder(address.name);
        if (!inFolder)
            return nullptr;
        folder = std::move(inFolder->first);
        ::unlinkat(folder.Get(), inFolder->second.c_str(), 0);
        // Bound through the folder checked above, which also takes a path
        // longer than a socket address holds.
        if (ProcessFoldersThere())
            bound.name = "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + inFolder->second;
    }
    const socklen_t size = SocketAddress(bound, socketAddress);
    if (size == 0)
        return nullptr;
    FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    FileDescriptor ready(::epoll_create1(EPOLL_CLOEXEC));
    if (!listener.Valid() || !ready.Valid())
        return nullptr;
    // The file is made with the socket's own mode: this user's alone,
    // without touching the umask other threads may be using.
    if (!address.abstract)
        ::fchmod(listener.Get(), 0600);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&socketAddress), size) != 0)
        return nullptr;
    epoll_event waiting{};
    waiting.events = EPOLLIN;
    waiting.data.fd = listener.Get();
    if (::epoll_ctl(ready.Get(), EPOLL_CTL_ADD, listener.Get(), &waiting) != 0)
        return nullptr;
    // Armed only while the copy rests from strangers.
    FileDescriptor rest(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    epoll_event restEnds{};
    restEnds.events = EPOLLIN;
    restEnds.data.fd = rest.Get();
    if (rest.Valid() && ::epoll_ctl(ready.Get(), EPOLL_CTL_ADD, rest.Get(), &restEnds) != 0)
        rest.Reset();
    // Made, so removed again by the listener from here on.
    std::unique_ptr<ControlListener> made(
        new ControlListener(std::move(listener), std::move(ready), std::move(rest), std::move(folder), address));
    if (::listen(made->m_listener.Get(), kQueueLength) != 0)
        return nullptr;
    return made;
}

bool ControlListener::ReadRequest(Taken& taken, std::vector<ControlCall>& calls)
{
    for (;;) {
        ControlRequest request = ReadControlRequest(taken.bytes);
        if (request.read == ControlRead::Complete) {
            calls.emplace_back(taken.fd.Release(), std::move(request.word));
            return true;
        }
        if (request.read == ControlRead::Refused)
            return true;
        char chunk[kControlRequestMaxBytes];
        const ssize_t n = ::recv(taken.fd.Get(), chunk, sizeof chunk - taken.bytes.size(), MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return false;
        if (n <= 0)
            return true;
        taken.bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool ControlListener::TakeWaiting(std::vector<ControlCall>& calls)
{
    bool strangers = false;
    for (int round = 0; round < kTakenPerWake; ++round) {
        Taken taken{FileDescriptor(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)),
                    {},
                    Clock::now() + kRequestWait};
        if (!taken.fd.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        const std::optional<uid_t> user = PeerUser(taken.fd.Get());
        if (!user || !IsTrustedPeer(*user)) {
            strangers = true;
            continue;
        }
        // A caller writes its line before it is taken, as a rule: then it
        // is read at once.
        if (ReadRequest(taken, calls))
            continue;
        if (m_taken.size() >= kTakenMax)
            m_taken.erase(m_taken.begin());
        epoll_event more{};
        more.events = EPOLLIN | EPOLLRDHUP;
        more.data.fd = taken.fd.Get();
        if (::epoll_ctl(m_ready.Get(), EPOLL_CTL_ADD, taken.fd.Get(), &more) == 0)
            m_taken.push_back(std::move(taken));
    }
    return strangers;
}

void ControlListener::WatchListener(bool watch)
{
    epoll_event waiting{};
    waiting.events = watch ? static_cast<std::uint32_t>(EPOLLIN) : 0U;
    waiting.data.fd = m_listener.Get();
    ::epoll_ctl(m_ready.Get(), EPOLL_CTL_MOD, m_listener.Get(), &waiting);
}

std::vector<ControlCall> ControlListener::TakeCalls()
{
    std::vector<ControlCall> calls;
    // Closing a descriptor takes it out of the epoll set too; what a caller
    // let go sends after its time is never read.
    const Clock::time_point now = Clock::now();
    std::erase_if(m_taken, [now](const Taken& taken) { return taken.deadline <= now; });
    epoll_event events[kTakenMax + 1];
    const int n = ::epoll_wait(m_ready.Get(), events, static_cast<int>(std::size(events)), 0);
    bool waiting = false;
    for (int i = 0; i < n; ++i) {
        if (events[i].data.fd == m_listener.Get()) {
            waiting = true;
            continue;
        }
        if (events[i].data.fd == m_rest.Get()) {
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_rest.Get(), &expirations, sizeof expirations);
            WatchListener(true);
            waiting = true;
            continue;
        }
        for (auto taken = m_taken.begin(); taken != m_taken.end(); ++taken) {
            if (taken->fd.Get() != events[i].data.fd)
                continue;
            // Out of the set before its call is handed on: the call may
            // wait for its answer while the caller sends more.
            if (ReadRequest(*taken, calls)) {
                ::epoll_ctl(m_ready.Get(), EPOLL_CTL_DEL, events[i].data.fd, nullptr);
                m_taken.erase(taken);
            }
            break;
        }
    }
    if (waiting && TakeWaiting(calls) && m_rest.Valid()) {
        WatchListener(false);
        itimerspec rest{};
        rest.it_value.tv_nsec = std::chrono::nanoseconds(kRestAfterStranger).count();
        ::timerfd_settime(m_rest.Get(), 0, &rest, nullptr);
    }
    return calls;
}

ControlReply AskControlSocket(const ControlAddress& address, std::string_view request, std::chrono::milliseconds limit,
                              std::optional<uid_t> alsoBelieved)
{
    const Clock::time_point deadline = Clock::now() + limit;
    // A socket file is reached by its inode, whatever the length of its path.
    if (sockaddr_un socketAddress; address.abstract && SocketAddress(address, socketAddress) == 0)
        return Ended(ControlAsk::NoCopy);
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.Get() < 0)
        return Ended(ControlAsk::NoCopy);
    // A full queue (others' callers in the way until the copy takes them) is
    // waited out in the kernel, beside them, until the limit: a place frees
    // with each caller the copy takes.
    for (;;) {
        // A time of 0 would be no limit at all.
        const long long left
            = std::max<long long>(std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count(), 1);
        const timeval wait{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (ConnectTo(socket.Get(), address))
            break;
        if (errno != EAGAIN && errno != EINTR)
            return Ended(ControlAsk::NoCopy);
        if (Clock::now() >= deadline)
            return Ended(ControlAsk::Unreachable);
    }
    if (::fcntl(socket.Get(), F_SETFL, O_NONBLOCK) != 0)
        return Ended(ControlAsk::NoAnswer);
    const std::optional<uid_t> user = PeerUser(socket.Get());
    if (!user || !(IsTrustedPeer(*user) || user == alsoBelieved)) {
        ControlReply stranger = Ended(ControlAsk::Stranger);
        stranger.stranger = user;
        return stranger;
    }

    const std::string line = std::string(request) + "\n";
    if (::send(socket.Get(), line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return Ended(ControlAsk::NoAnswer);
    std::string bytes;
    for (;;) {
        if (!WaitReadable(socket.Get(), deadline))
            return Ended(ControlAsk::NoAnswer);
        char chunk[4096];
        const ssize_t n = ::recv(socket.Get(), chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n > 0)
            bytes.append(chunk, static_cast<std::size_t>(n));
        ControlAnswer answer = ReadControlAnswer(bytes, n <= 0);
        if (answer.read == ControlRead::Complete) {
            ControlReply answered = Ended(ControlAsk::Answered);
            answered.lines = std::move(answer.lines);
            return answered;
        }
        if (answer.read == ControlRead::Refused || n <= 0)
            return Ended(ControlAsk::NoAnswer);
    }
}
