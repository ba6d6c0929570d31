#pragma once
// The one HTTP session of the program: GET requests over HTTP or HTTPS on a
// session that keeps cookies in memory and reuses its connections.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct HttpLimits {
    long connectTimeoutSeconds = 30;
    // A transfer that receives nothing for this long is abandoned.
    long stallTimeoutSeconds = 30;
    // No request lasts longer than this in all, whatever the server sends.
    long totalTimeoutSeconds = 120;
    std::size_t maxBodyBytes = 8u * 1024u * 1024u;
    long maxRedirects = 5;
};

enum class FetchStatus {
    Ok,               // the whole body arrived (whatever the HTTP status)
    NoConnection,     // no host given, or it could not be reached
    RequestNotFormed, // host and path make no valid request
    NotSent,          // no response: refused, unresolved, timed out before any byte
    ReadFailed,       // the response broke off; body holds what arrived
    TooLarge,         // the body passed the size limit and was dropped
    TimedOut,         // no byte arrived within the connect, stall or whole-request limit
    Aborted,          // Abort() ended it; nothing kept
};

struct FetchResult {
    FetchStatus status = FetchStatus::NotSent;
    std::string body; // raw bytes as the server sent them
};

class HttpSession {
public:
    virtual ~HttpSession() = default;
    // host is a host name, an IPv4 address or either with ":port", plain
    // HTTP; with "https://" in front it is reached over TLS ("http://" in
    // front is the same as none). path starts with "/" and carries the query.
    virtual FetchResult Get(std::string_view host, std::string_view path) = 0;
    // Ends the request in flight and every later one at once, also one
    // waiting for a host name look-up. Safe from any thread, not from a
    // signal handler (it may take a lock); there is no way back.
    virtual void Abort() = 0;
};

// True for a DNS host name or dotted IPv4 address, optionally followed by
// ":" and a port of 1 to 65535. Nothing else may reach a request line.
bool IsValidHostPort(std::string_view host);

// A host setting as the user writes it: "host[:port]", "http://host[:port]"
// or "https://host[:port]" (the scheme in any case).
struct HostAddress {
    bool https = false;
    std::string_view hostPort; // without the scheme
};
// The setting split at its scheme; nothing when what follows it is no valid
// host and port, or the scheme is neither http nor https.
std::optional<HostAddress> ParseHostSetting(std::string_view setting);
inline bool IsValidHostSetting(std::string_view setting) { return ParseHostSetting(setting).has_value(); }

class CurlHttpSession final : public HttpSession {
public:
    // Null when libcurl cannot give a handle. HTTPS verifies the server with
    // the system's certificates, or the CA file and folder that SSL_CERT_FILE
    // and SSL_CERT_DIR name, as OpenSSL's own tools do.
    static std::unique_ptr<CurlHttpSession> Open(const HttpLimits& limits = {});
    ~CurlHttpSession() override;

    FetchResult Get(std::string_view host, std::string_view path) override;
    void Abort() override;

private:
    struct Impl;
    explicit CurlHttpSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};
