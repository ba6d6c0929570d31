#pragma once
// The operation log: the running text of time-stamped entries and its copy
// in log.inf. One entry costs about the same whatever the size of the log:
// the line is appended to the text and to the file, and only when the limit
// forces old lines out are they dropped in one batch, down to about 90 % of
// the limit, and the file rewritten once.
//
// Thread-safe: the updater adds entries on its own thread while a window may
// read the text or put back what the user typed into its log box.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/text.h"

struct LogEntry {
    std::uint64_t seq = 0; // 1 for the first entry of the run, then counting up
    Text stamp;
    Text first;
    Text second;
    Text third;
    int level = 0; // 0 record only; 1 progress and success; 2 failure
    Text line;     // the entry as the log text holds it, CR LF included
};

// What one entry did to the log text.
struct LogAppend {
    LogEntry entry;
    // Set when older lines were dropped or the text was replaced before this
    // entry: the whole new text, so that a view can start afresh.
    std::optional<Text> wholeText;
    // With wholeText: the oldest lines that went, as they began the text
    // before. A view that showed them can drop just them.
    Text dropped;
    // log.inf could not take this entry, after it took the one before (or
    // this is the first): said once, not at every entry.
    bool fileFailed = false;
};

// log.inf as last written by the log, and its size since.
struct LogFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
};

class OperationLog {
public:
    explicit OperationLog(std::shared_ptr<Clock> clock, std::string filePath = "log.inf");
    ~OperationLog();
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    // Adds an entry under the limit of logSizeKb (0: 1 KB and no file).
    // A file that cannot be written is skipped; the text still gets the entry.
    // After Close(), nothing is added and nothing returned.
    std::optional<LogAppend> Add(const Text& first, const Text& second, const Text& third, int level, int logSizeKb);

    Text GetText() const;

    // Puts back the text of a view that the user edited. The view had shown
    // the entries up to shownSeq; later ones are kept after the user's text.
    // The file follows with the next entry, as it always has.
    void ReplaceText(const Text& text, std::uint64_t shownSeq);

    // The program is ending: later entries are dropped, so that an operation
    // cut short leaves no entries about its own abort. Only sets a flag, so a
    // signal handler may call it, also while an entry is being added.
    void Close();

    void SetClock(std::shared_ptr<Clock> clock);

    // Closes log.inf until the next entry. A front-end calls it once an
    // operation is through, so that between cycles the program holds no
    // file open and the folder's file system can be unmounted or remounted.
    void ReleaseFile();

    // The share of the limit a batch drop keeps, in percent.
    static constexpr int kKeepPercent = 90;

private:
    // False when log.inf could not take the line.
    bool WriteFile(const Text& line, bool textReplaced);
    void CloseAppendFile();

    mutable std::mutex m_mutex;
    std::shared_ptr<Clock> m_clock;
    std::string m_filePath;
    Text m_text;
    std::uint64_t m_lastSeq = 0;
    // Lines the view may not have shown yet, for ReplaceText.
    std::deque<std::pair<std::uint64_t, Text>> m_recent;
    // log.inf when it matches m_text; nothing when it must be rewritten
    // whole before the next append.
    std::optional<LogFileId> m_file;
    // log.inf, open for appending since the last time it was written whole.
    int m_appendFd = -1;
    // The failure to write log.inf was reported and nothing was written since.
    bool m_fileFailureSaid = false;
    std::atomic<bool> m_closed{false};
};
