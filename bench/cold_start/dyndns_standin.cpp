// A loopback stand-in for the update server of ddclient and inadyn: the
// dyndns2 protocol they both speak, and an address-check page.
//   dyndns_standin [--address A.B.C.D]
// Listens on a free port of 127.0.0.1 and says which on its first line; then
// prints one line per request it answers. Ends on SIGTERM or SIGINT.
//   GET /ip                                 "Current IP Address: A.B.C.D"
//   GET /nic/update?hostname=a,b&myip=...   "good A.B.C.D", one line per name

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

int main(int argc, char* argv[])
{
    std::string address = "203.0.113.7";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--address") == 0)
            address = argv[i + 1];
    }
    // The server's threads inherit this mask: only the main thread below
    // takes the ending signals.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::mutex printing;
    auto print = [&printing](const httplib::Request& req) {
        const std::lock_guard<std::mutex> lock(printing);
        std::printf("%s %s\n", req.method.c_str(), req.target.c_str());
        std::fflush(stdout);
    };
    httplib::Server server;
    server.Get("/ip", [&](const httplib::Request& req, httplib::Response& res) {
        print(req);
        res.set_content("<html><head><title>Current IP Check</title></head><body>Current IP Address: " + address
                            + "</body></html>\n",
                        "text/html");
    });
    server.Get("/nic/update", [&](const httplib::Request& req, httplib::Response& res) {
        print(req);
        const std::string names = req.get_param_value("hostname");
        std::string body;
        for (std::size_t from = 0; from <= names.size();) {
            std::size_t comma = names.find(',', from);
            if (comma == std::string::npos)
                comma = names.size();
            if (comma > from)
                body += "good " + address + "\n";
            from = comma + 1;
        }
        res.set_content(body.empty() ? "notfqdn\n" : body, "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "dyndns_standin: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("dyndns_standin listening on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::thread serving([&server] { server.listen_after_bind(); });
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    server.stop();
    serving.join();
    return 0;
}
