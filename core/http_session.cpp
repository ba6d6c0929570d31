/*
 * Runs GET requests on a single libcurl handle and sorts each outcome into a FetchStatus. Open
 * sets the options that last across requests and hands libcurl the Impl as callback data. Get
 * checks the host setting, builds the URL and performs the transfer while Write collects the body,
 * then maps the result code. Abort may come from another thread: it sets an atomic flag that the
 * callbacks read and shuts down the sockets listed under a mutex. The body and its size flag have
 * no lock, so calls of Get on one session must not overlap.
 */
#include "core/http_session.h"

#include <curl/curl.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

bool IsValidHostPort(std::string_view host)
{
    std::string_view name = host;
    // Splits at the first colon, so a second one lands in the port: in "a:80:90" the number stops
    // after "80", short of the end, and the host is refused.
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
        name = host.substr(0, colon);
        const std::string_view port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5)
            return false;
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return false;
    }
    if (name.empty() || name.size() > 253)
        return false;
    // Labels of letters, digits and inner hyphens, joined by single dots.
    std::size_t labelLength = 0;
    // Starting as if after a dot refuses a leading dot or hyphen with the same tests that guard
    // each later label.
    char previous = '.';
    for (const char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            if (++labelLength > 63)
                return false;
        } else if (c == '-') {
            if (previous == '.')
                return false;
            // No length test here: a label cannot end in a hyphen, so a letter or digit must
            // follow, and that one is tested.
            ++labelLength;
        } else if (c == '.') {
            if (previous == '.' || previous == '-')
                return false;
            labelLength = 0;
        } else {
            return false;
        }
        previous = c;
    }
    return previous != '-' && previous != '.';
}

namespace {

// The casts to unsigned char matter, since std::tolower is undefined for a negative char other
// than EOF.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

std::optional<HostAddress> ParseHostSetting(std::string_view setting)
{
    HostAddress address;
    const auto separator = setting.find("://");
    if (separator != std::string_view::npos) {
        const std::string_view scheme = setting.substr(0, separator);
        if (EqualsNoCase(scheme, "https"))
            address.https = true;
        else if (!EqualsNoCase(scheme, "http"))
            return std::nullopt;
        setting.remove_prefix(separator + 3);
    }
    if (!IsValidHostPort(setting))
        return std::nullopt;
    // A view into the caller's text, so the address must not outlive it.
    address.hostPort = setting;
    return address;
}

struct CurlHttpSession::Impl {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    HttpLimits limits;

    // Filled by the write callback during one transfer.
    std::string body;
    // Tells Get that Write stopped the transfer for size, which libcurl reports only as a general
    // write error.
    bool tooLarge = false;
    std::atomic<bool> aborted{false};

    ~Impl()
    {
        // The handle goes first: closing its kept connections calls CloseSocket, which needs the
        // mutex and list still alive, and the handle refers to the header list until then.
        if (curl)
            curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
    }

    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const std::size_t n = size * count;
        // The body never exceeds the limit: with 10 bytes allowed and 8 held, a block of 3 is
        // refused whole, while one of 2 still fits.
        if (self->body.size() + n > self->limits.maxBodyBytes) {
            self->tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        self->body.append(data, n);
        return n;
    }

    // Called by libcurl several times a second, also while nothing arrives.
    static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Impl*>(user)->aborted.load() ? 1 : 0;
    }

    // The sockets libcurl has open. Abort() shuts them down, which wakes a
    // transfer waiting on a silent or trickling server at once; the progress
    // call alone comes only up to a second later.
    std::mutex socketsMutex;
    std::vector<curl_socket_t> sockets;

    static curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto* self = static_cast<Impl*>(user);
        // The flag is read under the lock that Abort takes after setting it: either this call sees
        // the flag and opens nothing, or the new socket is listed before Abort walks the list.
        const std::lock_guard lock(self->socketsMutex);
        if (self->aborted.load())
            return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD)
            self->sockets.push_back(fd);
        return fd;
    }

    static int CloseSocket(void* user, curl_socket_t fd)
    {
        auto* self = static_cast<Impl*>(user);
        const std::lock_guard lock(self->socketsMutex);
        // Off the list before the close, under the same lock: otherwise Abort could shut down a
        // descriptor whose number the system had already given to something else.
        std::erase(self->sockets, fd);
        return ::close(fd);
    }
};

std::unique_ptr<CurlHttpSession> CurlHttpSession::Open(const HttpLimits& limits)
{
    auto impl = std::make_unique<Impl>();
    impl->limits = limits;
    impl->curl = curl_easy_init();
    if (!impl->curl)
        return nullptr;
    CURL* c = impl->curl;
    // A browser-like session: cookies kept in memory and sent back, connections
    // kept alive, the proxy taken from http_proxy / https_proxy / no_proxy.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "WinInet Test");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    impl->headers = curl_slist_append(nullptr, "Accept:");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, impl->headers);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // Verification stays on (libcurl's default); a private CA is named the
    // way OpenSSL's own tools take it, since libcurl itself never looks.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(c, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(c, CURLOPT_CAPATH, folder);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stallTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.totalTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
    // The Impl keeps its address when the unique_ptr moves into the session, so this pointer stays
    // valid.
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, impl.get());
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Impl::OpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, impl.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Impl::CloseSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, impl.get());
    // Stops a body whose announced length is too big before it is read; one without a length is
    // counted by Write.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // An aborted request must not wait for a host name look-up that hangs:
    // the resolver thread is left to finish on its own instead of joined.
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Impl::Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, impl.get());
    return std::unique_ptr<CurlHttpSession>(new CurlHttpSession(std::move(impl)));
}

CurlHttpSession::CurlHttpSession(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
CurlHttpSession::~CurlHttpSession() = default;

void CurlHttpSession::Abort()
{
    // Set before the lock is taken, so that OpenSocket cannot add a socket unseen. Nothing clears
    // it: a later Get with a valid address ends as Aborted.
    m_impl->aborted.store(true);
    const std::lock_guard lock(m_impl->socketsMutex);
    for (const curl_socket_t fd : m_impl->sockets)
        ::shutdown(fd, SHUT_RDWR);
}

FetchResult CurlHttpSession::Get(std::string_view host, std::string_view path)
{
    FetchResult result;
    if (host.empty()) {
        result.status = FetchStatus::NoConnection;
        return result;
    }
    const std::optional<HostAddress> target = ParseHostSetting(host);
    std::string url;
    if (target)
        url = (target->https ? "https://" : "http://") + std::string(target->hostPort) + std::string(path);
    CURLU* parsed = curl_url();
    // The zero check is needed because c_str() would end the URL at the first zero character and
    // request a shorter path.
    const bool formed = parsed && target && path.find('\0') == std::string_view::npos
        && curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK;
    if (!formed) {
        curl_url_cleanup(parsed);
        result.status = FetchStatus::RequestNotFormed;
        return result;
    }

    Impl& impl = *m_impl;
    if (impl.aborted.load()) {
        curl_url_cleanup(parsed);
        result.status = FetchStatus::Aborted;
        return result;
    }
    impl.body.clear();
    impl.tooLarge = false;
    // libcurl uses this handle without owning it, so it must outlive the transfer and is detached
    // below before it is freed.
    curl_easy_setopt(impl.curl, CURLOPT_CURLU, parsed);
    // A redirect keeps to the scheme it came from: what went out over TLS is
    // never sent on in the clear.
    curl_easy_setopt(impl.curl, CURLOPT_REDIR_PROTOCOLS_STR, target->https ? "https" : "http");
    curl_easy_setopt(impl.curl, CURLOPT_HTTPGET, 1L);
    const CURLcode code = curl_easy_perform(impl.curl);
    curl_easy_setopt(impl.curl, CURLOPT_CURLU, nullptr);
    curl_url_cleanup(parsed);

    // Tested first, since a socket that Abort shut down can surface as another code; a body that
    // had just completed is dropped too.
    if (code == CURLE_ABORTED_BY_CALLBACK || impl.aborted.load()) {
        result.status = FetchStatus::Aborted;
    } else if (impl.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.status = FetchStatus::TooLarge;
    } else if (code == CURLE_OK) {
        result.status = FetchStatus::Ok;
        result.body = std::move(impl.body);
    } else if (code == CURLE_URL_MALFORMAT) {
        // Only a redirect can lead here (the address was checked above): the
        // request it points to was never sent, and the caller decides.
        result.status = FetchStatus::NotSent;
    } else if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY
               || code == CURLE_COULDNT_CONNECT) {
        result.status = FetchStatus::NoConnection;
    } else if (!impl.body.empty()) {
        // Bytes had arrived, so this covers a timeout in mid-body as well; TimedOut below is left
        // for a transfer with no body bytes.
        result.status = FetchStatus::ReadFailed;
        result.body = std::move(impl.body);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.status = FetchStatus::TimedOut;
    } else {
        result.status = FetchStatus::NotSent;
    }
    impl.body.clear();
    impl.body.shrink_to_fit();
    return result;
}
