#pragma once
// Telling the service manager how the service stands (systemd's notify
// protocol): a datagram of KEY=VALUE lines to the socket NOTIFY_SOCKET
// names. Spoken directly rather than through libsystemd, whose loading alone
// would cost a headless start more than the rest of its libraries.

#include <string>
#include <string_view>

class ServiceNotifier {
public:
    // Reads NOTIFY_SOCKET; without it (not started as a notify service) every
    // Send does nothing.
    ServiceNotifier();
    ~ServiceNotifier();
    ServiceNotifier(const ServiceNotifier&) = delete;
    ServiceNotifier& operator=(const ServiceNotifier&) = delete;

    // One message, e.g. "READY=1" or "STATUS=...". Never blocks; a manager
    // that is not listening loses it.
    void Send(std::string_view message) const;

private:
    int m_fd = -1;
    std::string m_address; // sockaddr_un's path; a leading "\0" for an abstract one
};

// A status text for STATUS=: one line, its line ends turned into "; ".
std::string StatusLine(std::string_view text);
