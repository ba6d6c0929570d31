#pragma once
// Loopback endpoints that misbehave below HTTP, where a web server cannot:
// a port that refuses, a server that accepts and never answers, and one that
// answers every connection with fixed raw bytes.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A loopback port that is bound but never listens: connecting to it is
// refused for as long as this object lives, and nobody else can take it.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const;

private:
    int m_fd = -1;
    int m_port = 0;
};

// Accepts connections on a loopback port (TCP handshake and all) and then
// says nothing and reads nothing until it is stopped.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const;
    int ConnectionsAccepted() const { return m_accepted.load(); }
    void Stop();

private:
    void Run();

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::vector<int> m_held;
    std::thread m_thread;
};

// Reads each request's head and answers it with the given bytes, whatever
// they are (no HTTP at all, zero bytes, a head cut short), then closes.
class RawServer {
public:
    explicit RawServer(std::string answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const;
    int ConnectionsAccepted() const { return m_accepted.load(); }
    // The request heads received, as sent.
    std::vector<std::string> Heads() const;
    void Stop();

private:
    void Run();
    void Serve(int fd);

    std::string m_answer;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_heads;
    std::thread m_thread;
};

} // namespace sim
