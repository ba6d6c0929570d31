// One synchronisation of 20 stale zones (1 check, 1 logon, 20 reads, 20
// updates, 20 read-backs) through the updater core, against a bare libcurl
// loop of the same 62 requests on one reused handle, both against the
// simulated sites on loopback. The check site and the service run as two hosts.
//
//   build/sync_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_sites.h"
#include "core/codepage.h"
#include "core/service_pages.h"
#include "core/updater.h"

namespace {

using namespace bench;

// The updater's session, replaced by a fresh one between iterations.
class FreshSession final : public HttpSession {
public:
    bool Reopen()
    {
        m_session = CurlHttpSession::Open();
        return m_session != nullptr;
    }
    FetchResult Get(std::string_view host, std::string_view path) override { return m_session->Get(host, path); }
    void Abort() override { m_session->Abort(); }

private:
    std::unique_ptr<CurlHttpSession> m_session;
};

class IdleTimer final : public TickTimer {
public:
    void Arm(int) override {}
    void Stop() override {}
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
    NoEvents events;
    IdleTimer timer;
    auto owned = std::make_unique<FreshSession>();
    FreshSession& session = *owned;
    Updater updater(std::move(owned), events, timer);
    Settings settings;
    settings.checkHost = sites.checkServer.HostPort();
    settings.serviceHost = sites.serviceServer.HostPort();
    settings.user = kUser;
    settings.password = kPassword;
    settings.checkMinutes = 5;
    for (int i = 0; i < kZones; ++i)
        settings.zones.push_back(ZoneName(i));
    updater.ApplySettings(settings);

    Tally tally;
    for (auto _ : state) {
        state.PauseTiming();
        sites.MakeStale();
        updater.m_strLastIp = "qwe";
        // Ticks come minutes apart: each one starts on fresh connections.
        if (!session.Reopen()) {
            state.SkipWithError("no HTTP session");
            break;
        }
        const int connectionsBefore = sites.Connections();
        state.ResumeTiming();

        const TickOutcome outcome = updater.PeriodicTick();

        state.PauseTiming();
        if (!outcome.sync || outcome.sync->result != SyncOutcome::Result::Complete
            || updater.m_strLastIp != Text(kAddress)) {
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

void BM_BareCurlSameRequests(benchmark::State& state)
{
    Sites sites;
    BareCurlLoop bare(sites);
    Tally tally;
    for (auto _ : state) {
        state.PauseTiming();
        sites.MakeStale();
        bare.Reopen();
        const int connectionsBefore = sites.Connections();
        state.ResumeTiming();

        bare.Run();

        state.PauseTiming();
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
// share of the log in the synchronisation's time.
void BM_LogEntriesOfOneSync(benchmark::State& state)
{
    NoEvents events;
    IdleTimer timer;
    Updater updater(nullptr, events, timer);
    const Text read = Ansi("Получен IP");
    const Text update = Ansi("Обновление");
    const Text started = Ansi("запущено...");
    const Text changed = Ansi("изменен");
    for (auto _ : state) {
        updater.AddLogEntry(Ansi("Ваш IP:"), kAddress, "", 0);
        updater.AddLogEntry(kUser, Ansi(", авторизация прошла успешно"), "", 0);
        for (int i = 0; i < kZones; ++i) {
            const Text zone = ZoneName(i);
            updater.AddLogEntry(read, zone, kStale, 0);
            updater.AddLogEntry(update, zone, started, 1);
            updater.AddLogEntry(read, zone, kAddress, 0);
        }
        for (int i = 0; i < kZones; ++i)
            updater.AddLogEntry("IP", ZoneName(i), changed, 1);
    }
    state.counters["entries"] = benchmark::Counter(2 + 4 * kZones, benchmark::Counter::kDefaults);
}
BENCHMARK(BM_LogEntriesOfOneSync)->UseRealTime()->Unit(benchmark::kMillisecond);

// One zone edit page as the simulated service sends it (about 5.4 KB, nearly
// all Cyrillic), converted to the engine's code page: a synchronisation
// converts 62 pages, 60 of them of this kind.
void BM_ConvertEditPage(benchmark::State& state)
{
    const std::string page = sim::ServiceSite::EditPage(ZoneName(0), kStale);
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToAnsi(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(BM_ConvertEditPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char* argv[])
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    return 0;
}
