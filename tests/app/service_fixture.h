#pragma once
// A dialog whose updater talks to both simulated sites on one loopback server.

#include <cstdint>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "support.h"

class ServiceTest : public DialogTest {
protected:
    static constexpr const char* kAddress = "203.0.113.7";
    static constexpr const char* kStale = "192.0.2.1";

    void SetUp() override
    {
        DialogTest::SetUp();
        check.Install(server);
        service.Install(server);
        server.Start();
        HttpLimits limits;
        limits.connectTimeoutSeconds = 2;
        limits.stallTimeoutSeconds = 1;
        auto session = CurlHttpSession::Open(limits);
        ASSERT_NE(session, nullptr);
        NewDialog(std::move(session));
        Apply([this](Settings& settings) {
            settings.checkHost = server.HostPort();
            settings.serviceHost = server.HostPort();
            settings.user = "user";
            settings.password = "secret";
            // Room for every entry of a test: the 1 KB default would drop the first ones.
            settings.logSizeKb = 64;
        });
    }

    void SetZones(std::initializer_list<const char*> zones)
    {
        Apply([&zones](Settings& settings) { settings.zones.assign(zones.begin(), zones.end()); });
    }

    std::vector<std::string> RequestLines() const
    {
        std::vector<std::string> lines;
        for (const auto& request : server.Requests())
            lines.push_back(request.requestLine);
        return lines;
    }

    // The log's entries in UTF-8, without the time stamp and the line end,
    // once everything queued has run.
    std::vector<std::string> Entries() const
    {
        dlg->FinishPendingWork();
        const std::string log = AnsiToUtf8(dlg->LogText());
        const std::string stamp = "03/15/12 09:05:07 - ";
        std::vector<std::string> entries;
        for (std::size_t at = 0; at < log.size();) {
            const std::size_t end = log.find("\r\n", at);
            std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (line.rfind(stamp, 0) == 0)
                line.erase(0, stamp.size());
            entries.push_back(line);
            at = end == std::string::npos ? log.size() : end + 2;
        }
        return entries;
    }

    void ClearLogAndRequests()
    {
        dlg->FinishPendingWork();
        dlg->Worker().Run([](Updater& updater) { updater.Log().ReplaceText(Text(), UINT64_MAX); });
        server.ClearRequests();
    }

    sim::SimServer server;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{"user", "secret"};
};

inline std::string Logon(const std::string& query) { return "GET /logon.php?" + query + " HTTP/1.1"; }

inline std::string Read(const std::string& zone) { return "GET /edit.php?zone=" + zone + " HTTP/1.1"; }

inline std::string Update(const std::string& zone, const std::string& address)
{
    return "GET /edit.php?f1=&f2=A&f3=&f4=" + address + "&sval=%EF%C2%CE%CF%D7%C9%D4%D8&zone=" + zone
        + "&lnum=3&updatezone=1 HTTP/1.1";
}

inline const std::string kCheckRequest = "GET /index.php HTTP/1.1";
inline const std::string kLogonRequest = "GET /logon.php?user=user&pwd=secret HTTP/1.1";
