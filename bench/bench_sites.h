#pragma once
// The two simulated sites the synchronisation benchmarks talk to: the check
// site and the hosting service as two loopback hosts, with 20 zones whose
// records are stale at the start of every synchronisation.

#include <curl/curl.h>
#include <string>
#include <vector>

#include "core/service_pages.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"

namespace bench {

constexpr int kZones = 20;
constexpr const char* kAddress = "203.0.113.7";
constexpr const char* kStale = "192.0.2.1";
constexpr const char* kUser = "user";
constexpr const char* kPassword = "secret";

inline std::string ZoneName(int i) { return "zone" + std::to_string(i) + ".example"; }

struct Sites {
    sim::SimServer checkServer;
    sim::SimServer serviceServer;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{kUser, kPassword};

    Sites()
    {
        check.Install(checkServer);
        service.Install(serviceServer);
        for (int i = 0; i < kZones; ++i)
            service.SetZone(ZoneName(i), kStale);
        checkServer.Start();
        serviceServer.Start();
    }

    void MakeStale()
    {
        service.SetAllRecords(kStale);
        checkServer.ClearRequests();
        serviceServer.ClearRequests();
    }

    std::size_t Requests() const { return checkServer.Requests().size() + serviceServer.Requests().size(); }
    int Connections() const { return checkServer.ConnectionsAccepted() + serviceServer.ConnectionsAccepted(); }
};

// The floor the program is measured against: the same 62 requests (1 check,
// 1 logon, 20 reads, 20 updates, 20 read-backs) made by a bare libcurl loop
// on one handle, cookies on and nothing else.
class BareCurlLoop {
public:
    explicit BareCurlLoop(const Sites& sites)
    {
        const Text check = sites.checkServer.HostPort();
        const Text service = sites.serviceServer.HostPort();
        m_urls
            = {"http://" + (check + "/index.php").bytes(), "http://" + LogonAddress(service, kUser, kPassword).bytes()};
        for (int i = 0; i < kZones; ++i) {
            const Text zone = ZoneName(i);
            m_urls.push_back("http://" + ZoneReadAddress(service, zone).bytes());
            m_urls.push_back("http://" + ZoneUpdateAddress(service, zone, kAddress).bytes());
            m_urls.push_back("http://" + ZoneReadAddress(service, zone).bytes());
        }
        Open();
    }
    ~BareCurlLoop() { curl_easy_cleanup(m_curl); }
    BareCurlLoop(const BareCurlLoop&) = delete;
    BareCurlLoop& operator=(const BareCurlLoop&) = delete;

    // A fresh handle: no connection and no cookie kept from before.
    void Reopen()
    {
        curl_easy_cleanup(m_curl);
        Open();
    }

    void Run()
    {
        for (const std::string& url : m_urls) {
            m_body.clear();
            curl_easy_setopt(m_curl, CURLOPT_URL, url.c_str());
            curl_easy_perform(m_curl);
        }
    }

private:
    static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body)
    {
        static_cast<std::string*>(body)->append(data, size * count);
        return size * count;
    }

    void Open()
    {
        m_curl = curl_easy_init();
        curl_easy_setopt(m_curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    }

    std::vector<std::string> m_urls;
    std::string m_body;
    CURL* m_curl = nullptr;
};

} // namespace bench
