/*
 * Runs an httplib server on its own thread and puts a recording and fault step in front of its
 * routes. A request passes the pre-routing handler first, which stores it in m_requests and then
 * asks ApplyFault whether a fault answers it; if not, the registered route does. The constructor
 * binds the port, so it is known before Start launches the listening thread. The request log and
 * fault settings are shared between the test's calls and the worker threads under m_mutex, and
 * m_wake rouses requests that a fault is holding.
 */
#include "sim/server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "sim/tls_certificate.h"

namespace sim {
namespace {

// Counts accepted connections: the server hands each one to its task queue.
class CountingPool final : public httplib::ThreadPool {
public:
    CountingPool(std::size_t threads, std::atomic<int>& counter) : ThreadPool(threads), m_counter(counter) {}
    void enqueue(std::function<void()> fn) override
    {
        ++m_counter;
        ThreadPool::enqueue(std::move(fn));
    }

private:
    std::atomic<int>& m_counter;
};

std::unique_ptr<httplib::Server> TlsServer(const TlsFiles& tls)
{
    auto server = std::make_unique<httplib::SSLServer>(tls.certificate.c_str(), tls.key.c_str());
    if (!server->is_valid())
        throw std::runtime_error("simulator: the certificate or key cannot be used");
    return server;
}

} // namespace

std::string RussianFiller(std::size_t minBytes)
{
    static const std::string sentence
        = "<p>Управление зонами DNS: здесь можно изменить записи, добавить новую зону или удалить старую. "
          "Изменения вступают в силу в течение нескольких минут.</p>\n";
    // Whole sentences are appended, so no letter is cut and the result may run past minBytes; 0
    // gives an empty string.
    std::string out;
    while (out.size() < minBytes)
        out += sentence;
    return out;
}

SimServer::SimServer(const std::string& loopbackAddress, int port)
    : SimServer(std::make_unique<httplib::Server>(), false, loopbackAddress, port)
{
}

SimServer::SimServer(const TlsFiles& tls) : SimServer(TlsServer(tls), true, "127.0.0.1", 0) {}

SimServer::SimServer(std::unique_ptr<httplib::Server> http, bool tls, const std::string& loopbackAddress, int port)
    : m_http(std::move(http)), m_tls(tls), m_address(loopbackAddress)
{
    // httplib takes ownership of the pool. A kept-alive connection occupies one of the 8 threads,
    // so held requests use them up.
    m_http->new_task_queue = [this] { return new CountingPool(8, m_connections); };
    m_http->set_keep_alive_max_count(1000);
    // Headers and body go out in separate writes: with Nagle's algorithm the
    // body waits for the client's delayed ACK, some 40 ms on every request.
    m_http->set_tcp_nodelay(true);
    m_http->set_keep_alive_timeout(30);
    m_http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.receivedAt = std::chrono::steady_clock::now();
        record.method = req.method;
        record.target = req.target;
        record.path = req.path;
        record.requestLine = req.method + " " + req.target + " " + req.version;
        record.cookie = req.get_header_value("Cookie");
        record.userAgent = req.get_header_value("User-Agent");
        record.hasAccept = req.has_header("Accept");
        record.accept = req.get_header_value("Accept");
        {
            // Recorded before any fault is applied, so stalled and dropped requests show up in
            // Requests() too.
            std::lock_guard lock(m_mutex);
            m_requests.push_back(record);
        }
        return ApplyFault(record, &res) ? httplib::Server::HandlerResponse::Handled
                                        : httplib::Server::HandlerResponse::Unhandled;
    });
    if (m_address.rfind("127.", 0) != 0)
        throw std::runtime_error("simulator: loopback addresses only");
    // Port 0 asks for any free port; a failed bind of either kind gives a value the check below
    // rejects.
    m_port = port == 0 ? m_http->bind_to_any_port(m_address) : (m_http->bind_to_port(m_address, port) ? port : -1);
    if (m_port <= 0)
        throw std::runtime_error("simulator: cannot bind a loopback port");
}

SimServer::~SimServer() { Stop(); }

std::string SimServer::HostPort() const { return m_address + ":" + std::to_string(m_port); }

std::string SimServer::HostSetting() const { return (m_tls ? "https://" : "") + HostPort(); }

void SimServer::Start()
{
    if (m_thread.joinable())
        return;
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // Returning only once the server runs lets a caller connect at once and makes a following
    // stop() take effect.
    while (!m_http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SimServer::Stop()
{
    // The listening socket is only released by a running server.
    if (!m_thread.joinable() && !m_stopping)
        Start();
    // Stays set, so a second Stop, such as the destructor's, does not start the server again.
    m_stopping = true;
    m_wake.notify_all();
    m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void SimServer::SetFault(Fault fault, const std::string& pathPrefix)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultPrefix = pathPrefix;
    // Held requests go on once their fault is lifted.
    m_wake.notify_all();
}

void SimServer::EndStalledRequests()
{
    std::lock_guard lock(m_mutex);
    ++m_stallsEnded;
    m_wake.notify_all();
}

bool SimServer::ApplyFault(const RecordedRequest& request, void* response)
{
    auto& res = *static_cast<httplib::Response*>(response);
    Fault fault;
    {
        std::lock_guard lock(m_mutex);
        // rfind at position 0 is a starts-with test; an empty prefix matches every target.
        if (request.target.rfind(m_faultPrefix, 0) != 0)
            return false;
        // The lock is dropped before the switch because some cases lock m_mutex again, which would
        // deadlock on a std::mutex.
        fault = m_fault;
    }
    switch (fault) {
    case Fault::None: return false;
    case Fault::Stall: {
        // Hold the connection until the client gives up or the server stops.
        std::unique_lock lock(m_mutex);
        // Comparing with the count at arrival frees the requests waiting now, while later ones,
        // which read the new count, still stall.
        const std::uint64_t ended = m_stallsEnded;
        m_wake.wait_for(lock, std::chrono::seconds(120),
                        [this, ended] { return m_stopping.load() || m_stallsEnded != ended; });
        res.status = 500;
        return true;
    }
    case Fault::Hold: {
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(120),
                        [this] { return m_stopping.load() || m_fault != Fault::Hold; });
        // Unlike a stall, the request goes on to its route. Switching to another fault releases it
        // too, without applying that fault.
        return false;
    }
    case Fault::DropMidPage: {
        auto page = std::make_shared<std::string>(RussianFiller(16 * 1024));
        res.set_content_provider(page->size(), "text/html; charset=utf-8",
                                 [page](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     // The header promises the whole size, but the stream ends at
                                     // half: a page of 16,400 bytes would stop after 8,200.
                                     if (offset >= page->size() / 2)
                                         return false; // breaks the connection
                                     sink.write(page->data() + offset, page->size() / 2 - offset);
                                     return true;
                                 });
        return true;
    }
    case Fault::Garbage: {
        std::string bytes;
        // 131 is odd, so 256 steps run through every byte value once, zero included: 7, 138, 13
        // and so on, 16 rounds in all.
        for (int i = 0; i < 4096; ++i)
            bytes += static_cast<char>((i * 131 + 7) % 256);
        res.set_content(bytes, "application/octet-stream");
        return true;
    }
    case Fault::ServerError:
        res.status = 500;
        res.set_content("", "text/html");
        return true;
    case Fault::HugePage: {
        constexpr std::size_t kHugeBytes = 20u * 1024u * 1024u;
        auto chunk = std::make_shared<std::string>(RussianFiller(64 * 1024));
        res.set_chunked_content_provider(
            "text/html; charset=utf-8", [chunk](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= kHugeBytes) {
                    sink.done();
                    return true;
                }
                // The last write is cut to what remains, so the body is exactly 20,971,520 bytes,
                // even if that splits a letter.
                return sink.write(chunk->data(), std::min(chunk->size(), kHugeBytes - offset));
            });
        return true;
    }
    case Fault::RedirectLoop: res.set_redirect(request.target); return true;
    case Fault::CannedPage: {
        std::lock_guard lock(m_mutex);
        res.status = m_faultStatus;
        res.set_content(m_faultPage, "text/html; charset=utf-8");
        return true;
    }
    }
    return false;
}

void SimServer::SetFaultPage(int status, const std::string& page)
{
    std::lock_guard lock(m_mutex);
    m_faultStatus = status;
    m_faultPage = page;
}

std::vector<RecordedRequest> SimServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void SimServer::ClearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

} // namespace sim
