#pragma once
// A web server on a loopback port for the simulated remote sites: it records
// every request, counts the connections it accepts and can misbehave on demand.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace sim {

struct TlsFiles;

struct RecordedRequest {
    std::string requestLine; // "GET /edit.php?zone=a.ru HTTP/1.1"
    std::string method;
    std::string target; // path and query exactly as sent
    std::string path;
    std::string cookie; // the Cookie header, empty when none
    std::string userAgent;
    std::string accept; // the Accept header, empty when none
    bool hasAccept = false;
    std::chrono::steady_clock::time_point receivedAt; // when the request was whole
};

enum class Fault {
    None,
    Stall,        // accept the request, then say nothing until the client gives up
    Hold,         // hold the request until the fault is lifted, then answer it as usual
    DropMidPage,  // send half of a long page, then close the connection
    Garbage,      // answer with bytes that are no page at all, zero bytes among them
    ServerError,  // answer every request with status 500 and an empty body
    HugePage,     // stream a 20 MiB page without a length, as fast as the client takes it
    RedirectLoop, // redirect every request to itself
    CannedPage,   // answer with the status and page given to SetFaultPage
};

class SimServer {
public:
    // Binds 127.0.0.1 on the given port (0: any free port) and starts serving.
    explicit SimServer(int port = 0) : SimServer("127.0.0.1", port) {}
    // Another loopback address (127.0.0.2...), for a second host whose cookies
    // must stay apart from the first one's.
    SimServer(const std::string& loopbackAddress, int port);
    // HTTPS on 127.0.0.1, any free port, with the given certificate and key.
    explicit SimServer(const TlsFiles& tls);
    ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    int Port() const { return m_port; }
    // "127.0.0.1:port", as the program's host settings take it.
    std::string HostPort() const;
    // The host setting that reaches this server: HostPort(), with "https://"
    // in front when it speaks TLS.
    std::string HostSetting() const;

    // Routes are added before Start(); the constructor does not start listening.
    httplib::Server& Http() { return *m_http; }
    void Start();
    void Stop();

    // Faults apply to requests whose path and query start with prefix ("" =
    // all): "/edit.php" meets every zone page, "/edit.php?f1=" the updates.
    void SetFault(Fault fault, const std::string& prefix = "");
    // The answer of Fault::CannedPage (an error page carrying a logon form...).
    void SetFaultPage(int status, const std::string& page);
    // Ends every stalled request now (status 500): their clients are gone,
    // and each would hold one of the server's few threads for minutes.
    // Requests that come later stall as before.
    void EndStalledRequests();

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    int ConnectionsAccepted() const { return m_connections.load(); }

private:
    SimServer(std::unique_ptr<httplib::Server> http, bool tls, const std::string& loopbackAddress, int port);
    bool ApplyFault(const RecordedRequest& request, void* response);

    std::unique_ptr<httplib::Server> m_http;
    bool m_tls = false;
    std::string m_address;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<RecordedRequest> m_requests;
    Fault m_fault = Fault::None;
    std::string m_faultPrefix;
    // Counts the calls of EndStalledRequests.
    std::uint64_t m_stallsEnded = 0;
    int m_faultStatus = 500;
    std::string m_faultPage;
};

// A page of UTF-8 text padded with Russian filler to at least minBytes, so it
// arrives in several reads and its byte offsets differ from its character offsets.
std::string RussianFiller(std::size_t minBytes);

} // namespace sim
