// How soon the zones follow a change the program hears of: from the router's
// announcement, or from an address added to this machine, to the last of 20
// zones read back at the simulated service. The program runs as users run it
// (headless, or its window offscreen), in a private network namespace the
// benchmark enters before it starts a thing; every iteration starts a fresh
// copy, so that no earlier check spaces this one out.
//
//   cmake --build build --target watch_bench
//   build/watch_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench/bench_sites.h"
#include "core/check_decider.h"
#include "core/router_announcement.h"
#include "sim/router.h"
#include "tests/program/program_run.h"
#include "tests/watch/private_network.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

enum class Cause { Announcement, Address };

std::string ZoneRead(int zone) { return "GET /edit.php?zone=" + bench::ZoneName(zone) + " HTTP/1.1"; }

// When the service got the read-back of the last zone, after its update to
// address; nothing while it has not.
std::optional<SteadyClock::time_point> LastReadBack(const bench::Sites& sites, const std::string& address)
{
    const std::string update = "f4=" + address + "&sval=";
    const std::string zone = "zone=" + bench::ZoneName(bench::kZones - 1) + "&";
    bool updated = false;
    for (const sim::RecordedRequest& request : sites.serviceServer.Requests()) {
        if (request.requestLine.find(update) != std::string::npos
            && request.requestLine.find(zone) != std::string::npos)
            updated = true;
        else if (updated && request.requestLine == ZoneRead(bench::kZones - 1))
            return request.receivedAt;
    }
    return std::nullopt;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit)
{
    const auto until = SteadyClock::now() + limit;
    while (!condition()) {
        if (SteadyClock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void Measure(benchmark::State& state, Cause cause)
{
    if (!InPrivateNetwork()) {
        state.SkipWithError(("no private network namespace: " + WhyNoPrivateNetwork()).c_str());
        return;
    }
    const bool window = state.range(0) == 1;
    bench::Sites sites;
    char pattern[] = "/tmp/corvinet-watch-bench-XXXXXX";
    const fs::path root = ::mkdtemp(pattern);
    int round = 0;
    for (auto _ : state) {
        ++round;
        const std::string address = "203.0.113." + std::to_string(100 + round % 100);
        const fs::path folder = root / std::to_string(round);
        fs::create_directories(folder);
        std::string config
            = "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>60</check_t>\r\n<notyfy_t>0</notyfy_t>\r\n"
              "<hide>0</hide>\r\n<log_size>0</log_size>";
        for (int i = 0; i < bench::kZones; ++i)
            config += "\r\n<zone" + std::to_string(i) + ">" + bench::ZoneName(i) + "</zone" + std::to_string(i) + ">";
        config += "\r\n<check_host>" + sites.checkServer.HostPort() + "</check_host>\r\n<service_host>"
            + sites.serviceServer.HostPort() + "</service_host>\r\n<router>127.0.0.1</router>";
        std::ofstream(folder / "config.ini", std::ios::binary) << config;

        // In line at the start: the first check reads every zone and changes none.
        sites.check.SetAddress(bench::kAddress);
        sites.service.SetAllRecords(bench::kAddress);
        sites.serviceServer.ClearRequests();
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + root.string(),
                                     "XDG_CONFIG_HOME=" + (root / "xdg").string()};
        if (window)
            env.push_back("QT_QPA_PLATFORM=offscreen");
        ProgramChild child(CORVINET_PROGRAM,
                           window ? std::vector<std::string>{} : std::vector<std::string>{"--headless"}, env,
                           folder.string());
        if (!child.WaitForOutput("Получен IP " + bench::ZoneName(bench::kZones - 1), std::chrono::seconds(20))) {
            state.SkipWithError("the first check did not end");
            break;
        }
        // The netlink tables are taken in once the loop is idle again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));

        sites.check.SetAddress(address);
        const auto start = SteadyClock::now();
        if (cause == Cause::Announcement) {
            sim::SendDatagram("127.0.0.1", "127.0.0.1", kAnnouncementPort, sim::NatPmpAnnouncement(1, address));
        } else {
            Ip({"addr", "add", "10.9." + std::to_string(round % 250) + ".1/24", "dev", "lo"});
        }
        std::optional<SteadyClock::time_point> done;
        if (!WaitFor([&] { return (done = LastReadBack(sites, address)).has_value(); }, std::chrono::seconds(20))) {
            state.SkipWithError("the zones did not follow");
            break;
        }
        const auto settle = cause == Cause::Address ? CheckDecider::kSettle : std::chrono::milliseconds(0);
        state.SetIterationTime(std::chrono::duration<double>(*done - start - settle).count());
        child.Signal(SIGTERM);
        child.Wait(std::chrono::seconds(5));
        Ip({"addr", "flush", "dev", "lo", "scope", "global"});
    }
    state.counters["zones"] = bench::kZones;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// Arg 0: headless; 1: the window, offscreen. The time is from the datagram
// sent to the last read-back received.
void BM_AnnouncementToTwentyZones(benchmark::State& state) { Measure(state, Cause::Announcement); }
// The same from the address added, less the settle delay the check waits
// for the burst to end (CheckDecider::kSettle).
void BM_AddressAddedToTwentyZonesAfterSettling(benchmark::State& state) { Measure(state, Cause::Address); }

BENCHMARK(BM_AnnouncementToTwentyZones)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddressAddedToTwentyZonesAfterSettling)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    SetPrivateNetwork(EnterPrivateNetwork());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
