#pragma once
// The two simulated sites the synchronisation benchmarks talk to: the check
// site and the hosting service as two loopback hosts, with 20 zones whose
// records are stale at the start of every synchronisation.

#include <string>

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

} // namespace bench
