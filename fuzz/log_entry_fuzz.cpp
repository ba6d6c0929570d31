// A log entry through the dialog itself, with any texts (zone names and
// account names come from pages and config files), any old log box text and
// any log size: the entry lands in the box and in log.inf, and a balloon
// stays within its limits.

#include <QApplication>
#include <climits>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

#include "core/codepage.h"
#include "core/log_format.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"
#include "fuzz/fuzz_input.h"

namespace {

struct RecordingTray final : TrayIcon {
    bool IsAvailable() const override { return true; }
    void Add(const std::string&) override { shown = true; }
    void Remove() override { shown = false; }
    bool IsShown() const override { return shown; }
    void ShowMessage(const std::string& title, const std::string& text, int timeoutMs) override
    {
        ++messages;
        lastTitle = title;
        lastText = text;
        lastTimeout = timeoutMs;
    }
    bool shown = true;
    int messages = 0;
    std::string lastTitle, lastText;
    int lastTimeout = 0;
};

QApplication* g_app = nullptr;
CUpdaterDlg* g_dlg = nullptr;
RecordingTray* g_tray = nullptr;
std::shared_ptr<FixedClock> g_clock;
std::string g_folder; // log.inf is written here, not where the fuzzer keeps its corpus

// Texts that the Unicode log box keeps byte for byte: no zero byte, no line
// break of its own, not the one byte Windows-1251 leaves undefined, and no
// no-break space, which the box shows as a blank (it reaches log.inf intact
// with its own entry, as a blank with later ones).
bool SurvivesTheBox(const Text& text)
{
    for (const char c : text.bytes())
        if (c == '\0' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) == 0x98
            || static_cast<unsigned char>(c) == 0xA0)
            return false;
    return true;
}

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/corvinet-fuzz-log-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_folder = folder;
    std::atexit([] {
        ::unlink((g_folder + "/log.inf").c_str());
        ::rmdir(g_folder.c_str());
    });
    g_app = new QApplication(*argc, *argv);
    MessageBox::SetTestMode(true);
    std::tm at{};
    at.tm_year = 112;
    at.tm_mon = 2;
    at.tm_mday = 15;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    g_clock = std::make_shared<FixedClock>(at);
    g_dlg = new CUpdaterDlg();
    g_dlg->SetClock(g_clock);
    auto tray = std::make_unique<RecordingTray>();
    g_tray = tray.get();
    g_dlg->SetTray(std::move(tray));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (back < 0 || ::chdir(g_folder.c_str()) != 0)
        std::abort();
    FuzzInput in(data, size);
    // Log sizes of a hand-edited file: mostly small so the file is written,
    // sometimes 0 (no file) or far out of range.
    const int pick = in.TakeByte();
    const int logSizeKb = pick < 200 ? pick % 8 : in.TakeInt32();
    g_dlg->m_nLogSizeKb = logSizeKb;
    g_dlg->m_bInTray = in.TakeByte() & 1;
    g_dlg->m_nNotifySeconds = in.TakeInt32();
    const int level = static_cast<std::int8_t>(in.TakeByte());
    const Text old(in.TakeText());
    const Text first(in.TakeText());
    const Text second(in.TakeText());
    const Text third(in.TakeRest());

    ::unlink("log.inf");
    g_dlg->SetLogText(old);
    const Text before = g_dlg->LogText();
    const int messagesBefore = g_tray->messages;

    g_dlg->AddLogEntry(first, second, third, level);

    const Text after = g_dlg->LogText();
    const Text stamp = FormatStamp(g_clock->LocalNow());
    if (SurvivesTheBox(first) && SurvivesTheBox(second) && SurvivesTheBox(third)) {
        const Text line = FormatLogLine(stamp, first, second, third);
        FUZZ_CHECK(after.length() >= line.length());
        FUZZ_CHECK(after.mid(after.length() - line.length(), line.length()) == line);
        // At most the oldest line went; everything else of the old text stays.
        const Text kept = after.mid(0, after.length() - line.length());
        FUZZ_CHECK(before.mid(before.length() - kept.length(), kept.length()) == kept);
    }
    // The file gets the entry exactly as made, whatever the box does with it.
    if (logSizeKb != 0)
        FUZZ_CHECK(Text(ReadFile("log.inf"))
                   == DropOldestLineIfOver(before, LogLimitBytes(logSizeKb)) + FormatLogLine(stamp, first, second, third));
    else
        FUZZ_CHECK(::access("log.inf", F_OK) != 0);

    const bool balloon = level >= 1 && g_dlg->m_bInTray && g_dlg->m_nNotifySeconds > 0;
    FUZZ_CHECK(g_tray->messages == messagesBefore + (balloon ? 1 : 0));
    if (balloon) {
        FUZZ_CHECK(Utf8ToAnsi(g_tray->lastText).length() <= 255);
        FUZZ_CHECK(g_tray->lastTitle == "Dynamic Corvinet");
        FUZZ_CHECK(g_tray->lastTimeout > 0);
        FUZZ_CHECK(g_tray->lastTimeout == (g_dlg->m_nNotifySeconds > INT_MAX / 1000 ? INT_MAX : g_dlg->m_nNotifySeconds * 1000));
    }
    if (::fchdir(back) != 0)
        std::abort();
    ::close(back);
    return 0;
}
