#pragma once
// Another program holding the announcement port without sharing it (no
// SO_REUSEADDR), for as long as this lives: a program that opens the port
// after it is refused, and one that holds it keeps this from binding.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/router_announcement.h"

class PortHolder {
public:
    PortHolder() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kAnnouncementPort);
        m_held = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0;
    }
    ~PortHolder() { Release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    // Whether the port was free to take.
    bool Held() const { return m_held; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};
