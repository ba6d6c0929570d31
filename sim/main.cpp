// The simulated remote sites as a program, for trying corvinet without an
// account or the internet: corvinet-sim [--port N] [--address A.B.C.D]

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "sim/check_site.h"
#include "sim/server.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
} // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    std::string address = "203.0.113.7";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--port") == 0)
            port = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--address") == 0)
            address = argv[i + 1];
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    sim::SimServer server(port);
    sim::CheckSite check(address);
    check.Install(server);
    server.Start();
    std::printf("corvinet-sim listening on %s\n", server.HostPort().c_str());
    std::fflush(stdout);
    while (!g_stop)
        pause();
    server.Stop();
    return 0;
}
