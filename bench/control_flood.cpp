// What another user's flood of connections to a copy's control socket costs
// the copy, and whether its owner still gets through. A headless copy runs
// against the simulated sites without a runtime folder of its own, on the
// folder's abstract name, which any local user can reach; a child as uid
// 65534 opens and closes connections in a loop for 6 s while the owner runs
// `corvinet --status` 10 times. The copy's CPU time over the flood comes
// from /proc/PID/stat. As root (the flood runs as another user):
//
//   cmake --build build --target control_flood corvinet
//   build/control_flood

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_sites.h"
#include "core/control_address.h"
#include "tests/program/program_run.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr uid_t kStranger = 65534;
constexpr int kFloodSeconds = 6;
constexpr int kCalls = 10;

// The process's user and system time so far, in seconds.
double CpuSeconds(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    // The fields after the command's name, which may hold spaces, in parentheses.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> field((std::istream_iterator<std::string>(fields)), {});
    if (field.size() < 13)
        return 0;
    // utime and stime are the 14th and 15th fields of the line, 12th and 13th here.
    return static_cast<double>(std::stoull(field[11]) + std::stoull(field[12]))
        / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Connects and lets go as fast as it can until the flood's time is over;
// the exit status is the thousands of connections made, at most 250.
[[noreturn]] void Flood(const sockaddr_un& address, socklen_t size)
{
    if (::setresgid(kStranger, kStranger, kStranger) != 0 || ::setresuid(kStranger, kStranger, kStranger) != 0)
        ::_exit(255);
    timespec start{}, now{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    long connected = 0;
    do {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        connected += ::connect(socket, reinterpret_cast<const sockaddr*>(&address), size) == 0 ? 1 : 0;
        ::close(socket);
        ::clock_gettime(CLOCK_MONOTONIC, &now);
    } while (now.tv_sec - start.tv_sec < kFloodSeconds);
    ::_exit(static_cast<int>(std::min(connected / 1000, 250L)));
}

} // namespace

int main()
{
    if (::geteuid() != 0) {
        std::fputs("control_flood: run it as root; the flood runs as another user\n", stderr);
        return 1;
    }
    bench::Sites sites;
    char pattern[] = "/tmp/corvinet-control-flood-XXXXXX";
    const fs::path folder = ::mkdtemp(pattern);
    {
        std::ofstream config(folder / "config.ini", std::ios::binary);
        config << "<user>" << bench::kUser << "</user>\r\n<pwd>" << bench::kPassword
               << "</pwd>\r\n<check_t>60</check_t>\r\n<notyfy_t>0</notyfy_t>\r\n<hide>0</hide>\r\n"
                  "<log_size>64</log_size>\r\n";
        for (int i = 0; i < bench::kZones; ++i)
            config << "<zone" << i << ">" << bench::ZoneName(i) << "</zone" << i << ">\r\n";
        config << "<check_host>" << sites.checkServer.HostPort() << "</check_host>\r\n<service_host>"
               << sites.serviceServer.HostPort() << "</service_host>\r\n<watch>0</watch>";
    }
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + folder.string()};
    ProgramChild copy(CORVINET_PROGRAM, {"--headless"}, env, folder.string());
    const std::string synced = "IP " + bench::ZoneName(bench::kZones - 1) + " изменен";
    if (!copy.WaitForOutput(synced, std::chrono::seconds(30))) {
        std::fprintf(stderr, "control_flood: the copy did not start: %s%s\n", copy.Out().c_str(), copy.Err().c_str());
        return 1;
    }

    const ControlAddress address = ControlAddressFor(fs::canonical(folder).string(), "");
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    address.name.copy(socketAddress.sun_path + 1, sizeof socketAddress.sun_path - 2);
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.name.size());

    const double cpuBefore = CpuSeconds(copy.Pid());
    const auto start = SteadyClock::now();
    const pid_t stranger = ::fork();
    if (stranger == 0)
        Flood(socketAddress, size);
    // The owner's calls, spread over the flood.
    int answered = 0;
    double slowest = 0;
    for (int call = 0; call < kCalls; ++call) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kFloodSeconds * 1000 / (kCalls + 1)));
        const ProgramEnd status = RunProgram(CORVINET_PROGRAM, {"--status"}, env, folder.string());
        answered += status.status == 0 && status.out.starts_with("Ваш IP: ") ? 1 : 0;
        slowest = std::max(slowest, status.seconds);
    }
    int flooded = 0;
    ::waitpid(stranger, &flooded, 0);
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    const double cpu = CpuSeconds(copy.Pid()) - cpuBefore;

    std::printf("stranger's connections: about %d thousand in %d s\n", WIFEXITED(flooded) ? WEXITSTATUS(flooded) : -1,
                kFloodSeconds);
    std::printf("owner's --status calls answered: %d of %d (slowest %.3f s, each with its own 1 s wait)\n", answered,
                kCalls, slowest);
    std::printf("the copy's CPU over the flood: %.2f s in %.2f s, %.1f %% of one core\n", cpu, seconds,
                100.0 * cpu / seconds);
    copy.Signal(SIGTERM);
    copy.Wait(std::chrono::seconds(5));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return answered == kCalls ? 0 : 1;
}
