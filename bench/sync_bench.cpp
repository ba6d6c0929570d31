// One synchronisation of 20 stale zones (1 check, 1 logon, 20 reads, 20
// updates, 20 read-backs) through the program, against a bare libcurl loop
// of the same 62 requests on one reused handle, both against the simulated
// sites on loopback. The check site and the service run as two hosts.
//
//   build/sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <QApplication>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <string>
#include <vector>

#include "core/service_pages.h"
#include "window/updater_dlg.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"

namespace {

constexpr int kZones = 20;
constexpr const char* kAddress = "203.0.113.7";
constexpr const char* kStale = "192.0.2.1";
constexpr const char* kUser = "user";
constexpr const char* kPassword = "secret";

std::string ZoneName(int i)
{
    return "zone" + std::to_string(i) + ".example";
}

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

// Per-iteration figures of a run.
struct Tally {
    double requests = 0;
    double connections = 0;

    void Report(benchmark::State& state) const
    {
        state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
        state.counters["connections"] = benchmark::Counter(connections, benchmark::Counter::kAvgIterations);
    }
};

void BM_SyncTwentyStaleZones(benchmark::State& state)
{
    Sites sites;
    CUpdaterDlg dlg;
    dlg.m_strCheckHost = sites.checkServer.HostPort();
    dlg.m_strServiceHost = sites.serviceServer.HostPort();
    dlg.m_strUser = kUser;
    dlg.m_strPassword = kPassword;
    dlg.m_nCheckMinutes = 5;
    for (int i = 0; i < kZones; ++i)
        dlg.m_strZones[i] = ZoneName(i);
    dlg.m_nZoneCount = kZones;

    Tally tally;
    for (auto _ : state) {
        state.PauseTiming();
        sites.MakeStale();
        dlg.m_strLastIp = "qwe";
        // Ticks come minutes apart: each one starts on fresh connections.
        dlg.OpenInternetSession();
        const int connectionsBefore = sites.Connections();
        state.ResumeTiming();

        dlg.PeriodicTick();
        // The window gets to draw again: the log box shows the new entries.
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (!dlg.m_bSyncComplete || dlg.m_strLastIp != Text(kAddress)) {
            state.SkipWithError("the synchronisation did not complete");
            break;
        }
        tally.requests += static_cast<double>(sites.Requests());
        tally.connections += sites.Connections() - connectionsBefore;
        state.ResumeTiming();
    }
    tally.Report(state);
}
BENCHMARK(BM_SyncTwentyStaleZones)->UseRealTime()->Unit(benchmark::kMillisecond);

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

void BM_BareCurlSameRequests(benchmark::State& state)
{
    Sites sites;
    const Text check = sites.checkServer.HostPort();
    const Text service = sites.serviceServer.HostPort();
    std::vector<std::string> urls{"http://" + (check + "/index.php").bytes(),
                                  "http://" + LogonAddress(service, kUser, kPassword).bytes()};
    for (int i = 0; i < kZones; ++i) {
        const Text zone = ZoneName(i);
        urls.push_back("http://" + ZoneReadAddress(service, zone).bytes());
        urls.push_back("http://" + ZoneUpdateAddress(service, zone, kAddress).bytes());
        urls.push_back("http://" + ZoneReadAddress(service, zone).bytes());
    }

    Tally tally;
    std::string body;
    for (auto _ : state) {
        state.PauseTiming();
        sites.MakeStale();
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        const int connectionsBefore = sites.Connections();
        state.ResumeTiming();

        for (const auto& url : urls) {
            body.clear();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_perform(curl);
        }

        state.PauseTiming();
        curl_easy_cleanup(curl);
        if (sites.service.Record(ZoneName(kZones - 1)) != kAddress) {
            state.SkipWithError("the updates did not arrive");
            break;
        }
        tally.requests += static_cast<double>(sites.Requests());
        tally.connections += sites.Connections() - connectionsBefore;
        state.ResumeTiming();
    }
    tally.Report(state);
}
BENCHMARK(BM_BareCurlSameRequests)->UseRealTime()->Unit(benchmark::kMillisecond);

// The log entries one synchronisation of 20 stale zones makes, alone: the
// share of the log box in the synchronisation's time.
void BM_LogEntriesOfOneSync(benchmark::State& state)
{
    CUpdaterDlg dlg;
    const Text read = Ansi("Получен IP");
    const Text update = Ansi("Обновление");
    const Text started = Ansi("запущено...");
    const Text changed = Ansi("изменен");
    for (auto _ : state) {
        dlg.AddLogEntry(Ansi("Ваш IP:"), kAddress, "", 0);
        dlg.AddLogEntry(kUser, Ansi(", авторизация прошла успешно"), "", 0);
        for (int i = 0; i < kZones; ++i) {
            const Text zone = ZoneName(i);
            dlg.AddLogEntry(read, zone, kStale, 0);
            dlg.AddLogEntry(update, zone, started, 1);
            dlg.AddLogEntry(read, zone, kAddress, 0);
        }
        for (int i = 0; i < kZones; ++i)
            dlg.AddLogEntry("IP", ZoneName(i), changed, 1);
        QCoreApplication::processEvents();
    }
    state.counters["entries"] = benchmark::Counter(2 + 4 * kZones, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_LogEntriesOfOneSync)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
