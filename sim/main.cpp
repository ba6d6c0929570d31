// The simulated remote sites as a program, for trying corvinet without an
// account or the internet: corvinet-sim [--port N] [--address A.B.C.D]
//   [--zones a.example,b.example] [--user NAME] [--password WORD]
//   [--change-every SECONDS]
// Both sites answer on the one port: use it as the check host and the
// service host. Seeded zones start with a stale record; --change-every moves
// the check address on now and then so the program has something to do.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// The same address with its last number moved on (1 to 254).
std::string NextAddress(const std::string& address)
{
    const std::size_t dot = address.rfind('.');
    const int last = dot == std::string::npos ? 0 : std::atoi(address.c_str() + dot + 1);
    return address.substr(0, dot + 1) + std::to_string(last % 254 + 1);
}
} // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    std::string address = "203.0.113.7";
    std::string zones;
    // The demo's account (tools/demo.sh writes it into config.ini).
    std::string user = "demo";
    std::string password = "demo-password";
    int changeEvery = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--address") == 0)
            address = argv[i + 1];
        else if (std::strcmp(argv[i], "--zones") == 0)
            zones = argv[i + 1];
        else if (std::strcmp(argv[i], "--user") == 0)
            user = argv[i + 1];
        else if (std::strcmp(argv[i], "--password") == 0)
            password = argv[i + 1];
        else if (std::strcmp(argv[i], "--change-every") == 0)
            changeEvery = std::atoi(argv[i + 1]);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    sim::SimServer server(port);
    sim::CheckSite check(address);
    check.Install(server);
    sim::ServiceSite service(user, password);
    for (std::size_t from = 0; from < zones.size();) {
        const std::size_t comma = zones.find(',', from);
        const std::size_t end = comma == std::string::npos ? zones.size() : comma;
        if (end > from)
            service.SetZone(zones.substr(from, end - from), "192.0.2.1");
        from = end + 1;
    }
    service.Install(server);
    server.Start();
    std::printf("corvinet-sim listening on %s\n", server.HostPort().c_str());
    std::fflush(stdout);
    for (int seconds = 1; !g_stop; ++seconds) {
        sleep(1);
        if (changeEvery > 0 && seconds % changeEvery == 0 && !g_stop) {
            check.SetAddress(NextAddress(check.Address()));
            std::printf("corvinet-sim: check address now %s\n", check.Address().c_str());
            std::fflush(stdout);
        }
    }
    server.Stop();
    return 0;
}
