// One synchronisation of 20 stale zones (62 requests) through the whole
// window program — the window's thread, the worker thread, the events that
// carry every entry back and the log box that shows them — against a bare
// libcurl loop of the same 62 requests on one reused handle. Both count the
// CPU of their own threads only: the simulated sites run on threads of
// their own in the same process and are left out.
//
// BM_GuiLongestGapDuringSync runs the same synchronisation while the
// window's event loop runs, and reports the longest time the loop went
// without getting to a 1 ms timer.
//
//   QT_QPA_PLATFORM=offscreen build/window_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/bench_sites.h"
#include "core/service_pages.h"
#include "window/updater_dlg.h"

namespace {

using namespace bench;

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A window whose updater talks to the sites, as config.ini would set it up.
struct Window {
    CUpdaterDlg dlg;

    // logSizeKb as in config.ini: 0 (the default) keeps 1 KB in the box and
    // writes no log.inf.
    explicit Window(const Sites& sites, int logSizeKb = 64)
    {
        Settings settings;
        settings.checkHost = sites.checkServer.HostPort();
        settings.serviceHost = sites.serviceServer.HostPort();
        settings.user = kUser;
        settings.password = kPassword;
        settings.checkMinutes = 5;
        settings.logSizeKb = logSizeKb;
        for (int i = 0; i < kZones; ++i)
            settings.zones.push_back(ZoneName(i));
        dlg.Worker().Run([&](Updater& updater) { updater.ApplySettings(settings); });
    }

    // The next tick finds a new address and synchronises every zone.
    void ForgetAddress()
    {
        dlg.Worker().Run([](Updater& updater) { updater.m_strLastIp = "qwe"; });
    }

    double WorkerCpuSeconds()
    {
        double seconds = 0;
        dlg.Worker().Run([&](Updater&) { seconds = ThreadCpuSeconds(); });
        return seconds;
    }

    bool Synced()
    {
        bool synced = false;
        dlg.Worker().Run([&](Updater& updater) { synced = updater.m_strLastIp == Text(kAddress); });
        return synced;
    }
};

// Each iteration also runs the bare loop right after the synchronisation, so
// that the two meet the machine in the same state: x_bare is the ratio of
// their CPU over the whole run.
void BM_WindowSyncTwentyStaleZones(benchmark::State& state)
{
    Sites sites;
    Window window(sites, static_cast<int>(state.range(0)));
    BareCurlLoop bare(sites);
    double requests = 0;
    double guiSeconds = 0;
    double windowSeconds = 0;
    double bareSeconds = 0;
    for (auto _ : state) {
        sites.MakeStale();
        window.ForgetAddress();
        const double guiBefore = ThreadCpuSeconds();
        const double workerBefore = window.WorkerCpuSeconds();

        // The timer runs out: the tick goes to the worker, and its entries
        // come back to the window and into the log box.
        window.dlg.PeriodicTick();
        window.dlg.FinishPendingWork();

        const double workerAfter = window.WorkerCpuSeconds();
        const double guiAfter = ThreadCpuSeconds();
        const double seconds = (guiAfter - guiBefore) + (workerAfter - workerBefore);
        state.SetIterationTime(seconds);
        windowSeconds += seconds;
        guiSeconds += guiAfter - guiBefore;
        if (!window.Synced()) {
            state.SkipWithError("the synchronisation did not complete");
            break;
        }
        requests += static_cast<double>(sites.Requests());

        sites.MakeStale();
        const double bareBefore = ThreadCpuSeconds();
        bare.Run();
        bareSeconds += ThreadCpuSeconds() - bareBefore;
    }
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
    // The window thread's share, in milliseconds per synchronisation.
    state.counters["window_ms"] = benchmark::Counter(guiSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["bare_ms"] = benchmark::Counter(bareSeconds * 1000, benchmark::Counter::kAvgIterations);
    state.counters["x_bare"] = bareSeconds > 0 ? windowSeconds / bareSeconds : 0;
}
// The log's size decides how often old lines go: at the default (0: 1 KB, no
// log.inf) with nearly every entry; at 64 KB about once a synchronisation,
// with log.inf rewritten; at 1 MB once in about twenty.
BENCHMARK(BM_WindowSyncTwentyStaleZones)
    ->ArgName("log_kb")
    ->Arg(0)
    ->Arg(64)
    ->Arg(1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareCurlSameRequests(benchmark::State& state)
{
    Sites sites;
    // One handle for the whole run, as the program keeps one session.
    BareCurlLoop bare(sites);
    double requests = 0;
    for (auto _ : state) {
        sites.MakeStale();
        const double before = ThreadCpuSeconds();
        bare.Run();
        state.SetIterationTime(ThreadCpuSeconds() - before);
        if (sites.service.Record(ZoneName(kZones - 1)) != kAddress) {
            state.SkipWithError("the updates did not arrive");
            break;
        }
        requests += static_cast<double>(sites.Requests());
    }
    state.counters["requests"] = benchmark::Counter(requests, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BareCurlSameRequests)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GuiLongestGapDuringSync(benchmark::State& state)
{
    Sites sites;
    Window window(sites);
    double longestMs = 0;
    for (auto _ : state) {
        sites.MakeStale();
        window.ForgetAddress();

        QEventLoop loop;
        QElapsedTimer clock;
        qint64 lastBeat = 0;
        qint64 longest = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastBeat);
            lastBeat = now;
        });
        clock.start();
        beat.start();
        window.dlg.PeriodicTick();
        // Told on the window's thread once the tick and all it reported are through.
        window.dlg.Worker().Post([&](Updater&) {
            QMetaObject::invokeMethod(
                &window.dlg, [&] { QTimer::singleShot(0, &loop, &QEventLoop::quit); }, Qt::QueuedConnection);
        });
        loop.exec();
        beat.stop();
        const double ms = static_cast<double>(std::max(longest, clock.nsecsElapsed() - lastBeat)) / 1e6;
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longestMs = std::max(longestMs, ms);
    }
    state.counters["longest_gap_ms"] = longestMs;
}
BENCHMARK(BM_GuiLongestGapDuringSync)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window's log.inf goes into a folder of the run's own.
    char folder[] = "/tmp/corvinet-window-bench-XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0)
        return 1;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    curl_global_cleanup();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
