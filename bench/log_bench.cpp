// The cost of one log entry as the log grows: the operation log kept at a
// limit of 1 KB, 1 MB and 10 MB, full to its limit, with log.inf written.
// Old lines leave in batches, so the figure includes the share of the
// occasional rewrite that each entry carries.
//
//   build/log_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/atomic_file.h"
#include "core/clock.h"
#include "core/codepage.h"
#include "core/operation_log.h"

namespace {

// A working folder of its own, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/corvinet-log-bench-XXXXXX";
        if (::mkdtemp(pattern))
            m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const char* name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void BM_LogEntry(benchmark::State& state)
{
    const int logSizeKb = static_cast<int>(state.range(0));
    const ScratchFolder folder;
    OperationLog log(std::make_shared<SystemClock>(), folder.File("log.inf"));
    const Text zone = "zone7.example";
    const Text read = Ansi("Получен IP");
    const Text address = "203.0.113.7";
    // Filled to the limit first: the steady state of a program that has run for weeks.
    const std::int64_t limit = static_cast<std::int64_t>(logSizeKb) * 1024;
    std::int64_t filled = 0;
    while (filled < limit * 95 / 100) {
        if (auto added = log.Add(read, zone, address, 0, logSizeKb))
            filled += added->entry.line.length();
    }

    for (auto _ : state) {
        auto added = log.Add(read, zone, address, 0, logSizeKb);
        benchmark::DoNotOptimize(added);
    }
    state.counters["log_bytes"] = static_cast<double>(log.GetText().length());
}
BENCHMARK(BM_LogEntry)->Arg(1)->Arg(1024)->Arg(10240)->Unit(benchmark::kMicrosecond);

// The rewrite a 64 KB log makes when its oldest tenth goes, about once a
// synchronisation of 20 zones: 58 KB written to a new file, synced, put in
// place of log.inf, the folder synced.
void BM_LogFileRewrite(benchmark::State& state)
{
    const ScratchFolder folder;
    const std::string path = folder.File("log.inf");
    const std::string text(58 * 1024, 'x');
    for (auto _ : state) {
        if (WriteFileAtomically(path, text, 0644).status != AtomicWriteStatus::Ok) {
            state.SkipWithError("the rewrite failed");
            break;
        }
    }
}
BENCHMARK(BM_LogFileRewrite)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
