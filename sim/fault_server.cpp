/*
 * Loopback TCP endpoints that misbehave as a client may meet it: one refuses, one accepts and
 * stays silent, one sends fixed raw bytes whatever was asked, one sends its answer a byte at a
 * time. The last three each run a single thread, which polls the listening socket together with a
 * wake pipe. Stop writes to that pipe, joins the thread and only then closes what the thread was
 * using.
 */
#include "sim/fault_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

// A TCP socket bound to 127.0.0.1 on a free port; listening when asked.
int BindLoopback(bool listening, int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("simulator: no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads back which one it chose.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || (listening && ::listen(fd, 16) != 0)
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("simulator: cannot bind a loopback port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

std::string LoopbackHostPort(int port) { return "127.0.0.1:" + std::to_string(port); }

void MakeWakePipe(int (&wake)[2])
{
    if (::pipe2(wake, O_CLOEXEC) != 0)
        throw std::runtime_error("simulator: no pipe");
}

// Waits until the listening socket has a connection (true) or the wake pipe
// was written (false).
bool WaitForConnection(int listenFd, int wakeFd)
{
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        // The wake pipe is looked at first, so a stop wins over a connection that arrived at the
        // same time.
        if (n < 0 || (fds[1].revents & POLLIN))
            return false;
        if (fds[0].revents & POLLIN)
            return true;
    }
}

void CloseAll(int& listenFd, int (&wake)[2])
{
    // The -1 left behind marks a descriptor as closed, so a second call closes nothing.
    for (int* fd : {&listenFd, &wake[0], &wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace

// Bound but never listening, so a connection attempt is refused, while the held socket keeps
// others from taking the port.
RefusingPort::RefusingPort() { m_fd = BindLoopback(false, m_port); }

RefusingPort::~RefusingPort() { ::close(m_fd); }

std::string RefusingPort::HostPort() const { return LoopbackHostPort(m_port); }

SilentServer::SilentServer()
{
    m_listen = BindLoopback(true, m_port);
    MakeWakePipe(m_wake);
    // Started last, since Run uses the listening socket and the pipe from its first step.
    m_thread = std::thread([this] { Run(); });
}

SilentServer::~SilentServer() { Stop(); }

std::string SilentServer::HostPort() const { return LoopbackHostPort(m_port); }

void SilentServer::Run()
{
    // Besides new connections, watch the held ones for the client hanging up,
    // so that a long run does not pile up connections nobody uses any more.
    for (;;) {
        // Rebuilt each round because the held connections change; they begin at index 2, after the
        // two fixed entries.
        std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // POLLIN is left out for held connections: their request bytes are never read, and would
        // make every poll return at once.
        for (const int fd : m_held)
            fds.push_back({fd, POLLRDHUP, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents & POLLIN)
            return;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                ::close(fds[i].fd);
                // The loop walks fds, a separate list, so erasing from m_held does not disturb it.
                m_held.erase(std::find(m_held.begin(), m_held.end(), fds[i].fd));
            }
        }
        // Accepting comes after the closing above: the new connection may get a descriptor number
        // just freed, whose old entry must be gone from m_held by then.
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_held.push_back(fd);
                ++m_accepted;
            }
        }
    }
}

void SilentServer::Stop()
{
    // After the first stop the thread is no longer joinable, so the destructor may follow an
    // explicit Stop.
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    // The thread changes m_held without a lock, so the list is touched here only once it has
    // ended.
    m_thread.join();
    for (const int fd : m_held)
        ::close(fd);
    m_held.clear();
    CloseAll(m_listen, m_wake);
}

RawServer::RawServer(std::string answer) : m_answer(std::move(answer))
{
    m_listen = BindLoopback(true, m_port);
    MakeWakePipe(m_wake);
    m_thread = std::thread([this] { Run(); });
}

RawServer::~RawServer() { Stop(); }

std::string RawServer::HostPort() const { return LoopbackHostPort(m_port); }

std::vector<std::string> RawServer::Heads() const
{
    std::lock_guard lock(m_mutex);
    return m_heads;
}

void RawServer::Run()
{
    // Connections are served one after another; a second client waits in the listen queue until
    // the first is done.
    while (WaitForConnection(m_listen, m_wake[0])) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        ++m_accepted;
        Serve(fd);
        ::close(fd);
    }
}

void RawServer::Serve(int fd)
{
    // The request head, read for at most two seconds and 64 KiB.
    std::string head;
    char buffer[4096];
    // The whole head is searched each time, as its closing blank line may be split between two
    // reads. The two seconds start afresh for each read, and the size is tested before reading:
    // 65535 bytes held allow one more read of up to 4096.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 64 * 1024) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 2000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    {
        // Recorded before the answer goes out, so a client that has received any of it finds its
        // head in Heads(). A head cut short by the limits or a hang-up is kept too, even an empty
        // one.
        std::lock_guard lock(m_mutex);
        m_heads.push_back(head);
    }
    std::size_t sent = 0;
    while (sent < m_answer.size()) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL makes a closed peer an
        // error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
}

void RawServer::Stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    CloseAll(m_listen, m_wake);
}

TricklingServer::TricklingServer(std::string answer, int intervalMs)
    : m_answer(std::move(answer)), m_intervalMs(intervalMs)
{
    m_listen = BindLoopback(true, m_port);
    MakeWakePipe(m_wake);
    m_thread = std::thread([this] { Run(); });
}

TricklingServer::~TricklingServer() { Stop(); }

std::string TricklingServer::HostPort() const { return LoopbackHostPort(m_port); }

void TricklingServer::Run()
{
    using Clock = std::chrono::steady_clock;
    auto nextByte = Clock::now() + std::chrono::milliseconds(m_intervalMs);
    for (;;) {
        std::vector<pollfd> fds = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        for (const Connection& connection : m_connections)
            fds.push_back({connection.fd, POLLIN | POLLRDHUP, 0});
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextByte - Clock::now());
        // A deadline already past gives 0, not a negative timeout, which poll would take as no
        // limit.
        const int n = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait.count())));
        // An interrupted poll goes on with n at -1; the n > 0 tests below then keep the unfilled
        // revents from being read.
        if (n < 0 && errno != EINTR)
            return;
        if (n > 0 && (fds[1].revents & POLLIN))
            return;

        // Heads read, and connections the client let go of closed.
        std::vector<int> gone;
        // Entry i belongs to connection i - 2, so m_connections must keep its order here: closing
        // is put off through gone, and new connections are added after the loop.
        for (std::size_t i = 2; n > 0 && i < fds.size(); ++i) {
            Connection& connection = m_connections[i - 2];
            if (fds[i].revents & POLLIN) {
                char buffer[4096];
                const ssize_t got = ::read(connection.fd, buffer, sizeof buffer);
                // Bytes past the limit are still read, then dropped; left in the socket they would
                // wake poll again and again.
                if (got > 0 && connection.head.size() < 64 * 1024)
                    connection.head.append(buffer, static_cast<std::size_t>(got));
                if (got == 0)
                    gone.push_back(connection.fd);
            } else if (fds[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) {
                gone.push_back(connection.fd);
            }
        }
        if (n > 0 && (fds[0].revents & POLLIN)) {
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                m_connections.push_back({fd, {}, 0});
                ++m_accepted;
                ++m_open;
            }
        }

        // One byte to every connection whose request head is in.
        if (Clock::now() >= nextByte) {
            // Counted from the last deadline, not from now, so a delay is caught up. With 100 ms
            // steps, a round reached at 250 ms sends the byte due at 100, and the next round
            // follows at once with the one due at 200.
            nextByte += std::chrono::milliseconds(m_intervalMs);
            for (Connection& connection : m_connections) {
                if (connection.head.find("\r\n\r\n") == std::string::npos
                    || std::find(gone.begin(), gone.end(), connection.fd) != gone.end())
                    continue;
                // A failed send leaves the count as it was, so the same byte is tried at the next
                // step. A three-byte answer ends its connection in the step that sends the third;
                // an empty one in the first step after the head is in.
                if (connection.sent < m_answer.size()
                    && ::send(connection.fd, m_answer.data() + connection.sent, 1, MSG_NOSIGNAL) == 1) {
                    ++connection.sent;
                    ++m_sent;
                }
                if (connection.sent >= m_answer.size())
                    gone.push_back(connection.fd);
            }
        }
        for (const int fd : gone) {
            // Looked up by descriptor, since each erase shifts the positions of the rest.
            const auto at = std::find_if(m_connections.begin(), m_connections.end(),
                                         [fd](const Connection& connection) { return connection.fd == fd; });
            if (at != m_connections.end()) {
                ::close(fd);
                m_connections.erase(at);
                --m_open;
            }
        }
    }
}

void TricklingServer::Stop()
{
    if (!m_thread.joinable())
        return;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    // These are the connections still unfinished when the thread ended; finished ones were closed
    // by Run.
    for (const Connection& connection : m_connections)
        ::close(connection.fd);
    m_connections.clear();
    m_open = 0;
    CloseAll(m_listen, m_wake);
}

} // namespace sim
