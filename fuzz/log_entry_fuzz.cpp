// A log entry through the updater itself, with any texts (zone names and
// account names come from pages and config files), any old log text and any
// log size: the entry lands whole at the end of the log text and in log.inf,
// goes out once to the front-end, and a balloon stays within its limits.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

#include "core/codepage.h"
#include "core/log_format.h"
#include "core/updater.h"
#include "fuzz/fuzz_input.h"

namespace {

class LastEntry final : public NoEvents, public TickTimer {
public:
    void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>& shown) override
    {
        ++entries;
        last = append;
        balloon = shown;
    }
    void Arm(int) override {}
    void Stop() override {}

    int entries = 0;
    LogAppend last;
    std::optional<Balloon> balloon;
};

LastEntry* g_events = nullptr;
Updater* g_updater = nullptr;
std::shared_ptr<FixedClock> g_clock;
std::string g_folder; // log.inf is written here, not where the fuzzer keeps its corpus

std::string ReadFile(const char* path)
{
    std::string bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            bytes.append(buffer, n);
        std::fclose(f);
    }
    return bytes;
}

bool EndsWith(const Text& text, const Text& end)
{
    return text.length() >= end.length() && text.mid(text.length() - end.length(), end.length()) == end;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/corvinet-fuzz-log-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_folder = folder;
    std::atexit([] {
        ::unlink((g_folder + "/log.inf").c_str());
        ::rmdir(g_folder.c_str());
    });
    std::tm at{};
    at.tm_year = 112;
    at.tm_mon = 2;
    at.tm_mday = 15;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    g_clock = std::make_shared<FixedClock>(at);
    g_events = new LastEntry();
    g_updater = new Updater(nullptr, *g_events, *g_events, g_clock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back < 0 || ::chdir(g_folder.c_str()) != 0)
        std::abort();
    FuzzInput in(data, size);
    Settings settings;
    // Log sizes of a hand-edited file: mostly small so the file is written,
    // sometimes 0 (no file) or far out of range.
    const int pick = in.TakeByte();
    settings.logSizeKb = pick < 200 ? pick % 8 : in.TakeInt32();
    // Once whether the window was in the tray, which is the front-end's
    // business now; still taken so that the corpus keeps its meaning.
    in.TakeByte();
    settings.notifySeconds = in.TakeInt32();
    const int level = static_cast<std::int8_t>(in.TakeByte());
    const Text old(in.TakeText());
    const Text first(in.TakeText());
    const Text second(in.TakeText());
    const Text third(in.TakeRest());

    ::unlink("log.inf");
    g_updater->ApplySettings(settings);
    g_updater->Log().ReplaceText(old, UINT64_MAX);
    const Text before = g_updater->Log().GetText();
    FUZZ_CHECK(before == old);
    const int entriesBefore = g_events->entries;

    g_updater->AddLogEntry(first, second, third, level);

    const Text after = g_updater->Log().GetText();
    const Text stamp = FormatStamp(g_clock->LocalNow());
    const Text line = FormatLogLine(stamp, first, second, third);
    // The entry went out once, as made, and stays whole at the end of the text.
    FUZZ_CHECK(g_events->entries == entriesBefore + 1);
    FUZZ_CHECK(g_events->last.entry.line == line);
    FUZZ_CHECK(g_events->last.entry.level == level);
    FUZZ_CHECK(EndsWith(after, line));
    // Only whole old lines went, from the start, and only over the limit.
    const Text kept = after.mid(0, after.length() - line.length());
    FUZZ_CHECK(EndsWith(before, kept));
    const Text dropped = before.mid(0, before.length() - kept.length());
    FUZZ_CHECK(dropped.empty() || EndsWith(dropped, "\r\n"));
    const bool overLimit = before.length() + line.length() > LogLimitBytes(settings.logSizeKb);
    FUZZ_CHECK(overLimit || kept == before);
    // A view that follows the entries is told to start afresh when old lines went.
    FUZZ_CHECK(dropped.empty() || (g_events->last.wholeText && *g_events->last.wholeText == after));
    // log.inf holds exactly the log text.
    if (settings.logSizeKb != 0)
        FUZZ_CHECK(Text(ReadFile("log.inf")) == after);
    else
        FUZZ_CHECK(::access("log.inf", F_OK) != 0);

    const bool balloon = level >= 1 && settings.notifySeconds > 0;
    FUZZ_CHECK(g_events->balloon.has_value() == balloon);
    if (balloon) {
        const Balloon& shown = *g_events->balloon;
        FUZZ_CHECK(shown.text.length() <= 255);
        FUZZ_CHECK(FormatBalloonText(stamp, first, second).mid(0, shown.text.length()) == shown.text);
        FUZZ_CHECK(shown.title == Text("Dynamic Corvinet"));
        FUZZ_CHECK(shown.timeoutMs > 0);
        FUZZ_CHECK(shown.timeoutMs
                   == (settings.notifySeconds > INT_MAX / 1000 ? INT_MAX : settings.notifySeconds * 1000));
    }
    if (::fchdir(back) != 0)
        std::abort();
    ::close(back);
    return 0;
}
