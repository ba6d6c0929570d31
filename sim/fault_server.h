#pragma once
// Loopback endpoints that misbehave below HTTP, where a web server cannot:
// a port that refuses, a server that accepts and never answers, one that
// answers every connection with fixed raw bytes, and one that trickles them.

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

// Reads each request's head and then sends the given bytes one at a time,
// one every interval, for as long as the client stays: a server so slow
// that no stall limit ever fires. Closes the connection after the last byte.
class TricklingServer {
public:
    explicit TricklingServer(std::string answer, int intervalMs = 1000);
    ~TricklingServer();
    TricklingServer(const TricklingServer&) = delete;
    TricklingServer& operator=(const TricklingServer&) = delete;

    int Port() const { return m_port; }
    std::string HostPort() const;
    int ConnectionsAccepted() const { return m_accepted.load(); }
    // Bytes sent so far, over all connections.
    long BytesSent() const { return m_sent.load(); }
    // Connections the client has not closed yet.
    int ConnectionsOpen() const { return m_open.load(); }
    void Stop();

private:
    struct Connection {
        int fd = -1;
        std::string head;
        std::size_t sent = 0;
    };
    void Run();

    std::string m_answer;
    int m_intervalMs;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<long> m_sent{0};
    std::atomic<int> m_open{0};
    std::vector<Connection> m_connections;
    std::thread m_thread;
};

} // namespace sim
