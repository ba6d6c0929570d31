/*
 * Sends state messages to a service manager over a Unix datagram socket. The constructor settles
 * the address and opens the socket once; whatever stops it leaves m_fd at -1, which Send takes as
 * nothing to do.
 */
#include "headless/service_notify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

ServiceNotifier::ServiceNotifier()
{
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (!socketName || (socketName[0] != '/' && socketName[0] != '@'))
        return;
    m_address = socketName;
    // Leaves room for the closing zero. Send copies the address into sun_path without a check of
    // its own, relying on this one.
    if (m_address.size() >= sizeof(sockaddr_un::sun_path))
        return;
    // "@name" is the abstract name that starts with a zero byte.
    if (m_address[0] == '@')
        m_address[0] = '\0';
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ServiceNotifier::Send(std::string_view message) const
{
    if (m_fd < 0)
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, m_address.data(), m_address.size());
    // A path counts its closing zero; an abstract name does not, since there each counted byte
    // belongs to the name. "/run/systemd/notify" gives the offset + 19 + 1.
    const auto length
        = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + m_address.size() + (m_address[0] == '\0' ? 0 : 1));
    [[maybe_unused]] const ssize_t sent = ::sendto(m_fd, message.data(), message.size(), MSG_NOSIGNAL,
                                                   reinterpret_cast<const sockaddr*>(&address), length);
}

std::string StatusLine(std::string_view text)
{
    std::string line;
    for (const char c : text) {
        // A line end would start another KEY=VALUE, so "a\r\nb" becomes "a; b".
        if (c == '\n')
            line += "; ";
        else if (c != '\r')
            line += c;
    }
    return line;
}
