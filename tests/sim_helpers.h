#pragma once
// What the updater's tests and the window's tests both need around the
// simulated sites: the time every entry is stamped with, short network
// limits, the request lines the sites expect, and the log read back as
// entries. One copy, so that both front-ends are held to the same lines.

#include <ctime>
#include <string>
#include <vector>

#include "core/http_session.h"
#include "sim/server.h"

// 03/15/12 09:05:07, the time every entry of a test is stamped with.
inline std::tm TestTime()
{
    std::tm at{};
    at.tm_year = 112; // 2012
    at.tm_mon = 2;
    at.tm_mday = 15;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    return at;
}

// Short enough that a test against a silent server fails in seconds, not
// minutes.
inline HttpLimits TestLimits()
{
    HttpLimits limits;
    limits.connectTimeoutSeconds = 2;
    limits.stallTimeoutSeconds = 1;
    return limits;
}

inline std::vector<std::string> RequestLinesOf(const sim::SimServer& server)
{
    std::vector<std::string> lines;
    for (const auto& request : server.Requests())
        lines.push_back(request.requestLine);
    return lines;
}

// A log's entries in UTF-8, without the time stamp and the line end.
inline std::vector<std::string> EntriesOf(const std::string& logUtf8)
{
    const std::string stamp = "03/15/12 09:05:07 - ";
    std::vector<std::string> entries;
    for (std::size_t at = 0; at < logUtf8.size();) {
        const std::size_t end = logUtf8.find("\r\n", at);
        std::string line = logUtf8.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (line.rfind(stamp, 0) == 0)
            line.erase(0, stamp.size());
        entries.push_back(line);
        at = end == std::string::npos ? logUtf8.size() : end + 2;
    }
    return entries;
}

inline std::string Logon(const std::string& query) { return "GET /logon.php?" + query + " HTTP/1.1"; }

inline std::string Read(const std::string& zone) { return "GET /edit.php?zone=" + zone + " HTTP/1.1"; }

inline std::string Update(const std::string& zone, const std::string& address)
{
    return "GET /edit.php?f1=&f2=A&f3=&f4=" + address + "&sval=%EF%C2%CE%CF%D7%C9%D4%D8&zone=" + zone
        + "&lnum=3&updatezone=1 HTTP/1.1";
}

inline const std::string kCheckRequest = "GET /index.php HTTP/1.1";
inline const std::string kLogonRequest = "GET /logon.php?user=user&pwd=secret HTTP/1.1";
