#include "core/operation_log.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/atomic_file.h"
#include "core/checked_open.h"
#include "core/link_rule.h"
#include "core/log_format.h"

namespace {

// How many of the latest lines are kept for a view that edits its copy;
// a view never lags this far behind.
constexpr std::size_t kRecentLines = 1024;

// Appends bytes to the open log file when it is still the file last written
// (an editor that saved over it, or a user who deleted it, left that one
// without a name or put another in its place) and still holds exactly the
// expected bytes. On a short write the file is cut back to that size.
bool AppendExactly(int fd, const LogFileId& expected, const std::string& bytes)
{
    struct stat info {};
    // Read-only by its mode is read-only for root too, as for the rewrite.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 0 && (info.st_mode & 0222) != 0
        && info.st_dev == expected.device && info.st_ino == expected.inode
        && static_cast<std::uint64_t>(info.st_size) == expected.size;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<std::size_t>(n);
    }
    if (!ok && written > 0 && ::ftruncate(fd, static_cast<off_t>(expected.size)) != 0)
        return false;
    return ok;
}

// log.inf opened for appending, reached under the link rule as its rewrite
// is, and checked as any file in a folder another user may write: a pipe in
// its place cannot hang the open, nor a hard link take the entries elsewhere.
int OpenToAppend(const std::string& path)
{
    const PathLookup place = FindWritePlace(path);
    if (!place.Reached())
        return -1;
    return OpenChecked(place.folder.Get(), place.name, {.access = O_WRONLY | O_APPEND}).fd.Release();
}

} // namespace

OperationLog::OperationLog(std::shared_ptr<Clock> clock, std::string filePath)
    : m_clock(std::move(clock)), m_filePath(std::move(filePath))
{
}

void OperationLog::SetClock(std::shared_ptr<Clock> clock)
{
    const std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

std::optional<LogAppend> OperationLog::Add(const Text& first, const Text& second, const Text& third, int level,
                                           int logSizeKb)
{
    const std::lock_guard lock(m_mutex);
    if (m_closed.load())
        return std::nullopt;

    LogAppend result;
    LogEntry& entry = result.entry;
    entry.seq = ++m_lastSeq;
    entry.stamp = FormatStamp(m_clock->LocalNow());
    entry.first = first;
    entry.second = second;
    entry.third = third;
    entry.level = level;
    entry.line = FormatLogLine(entry.stamp, first, second, third);

    m_text += entry.line;
    const std::int64_t limit = LogLimitBytes(logSizeKb);
    const bool trimmed = m_text.length() > limit;
    if (trimmed) {
        Text kept = DropOldestLines(m_text, limit, kKeepPercent, entry.line.bytes().size());
        result.dropped = m_text.mid(0, m_text.length() - kept.length());
        m_text = std::move(kept);
        result.wholeText = m_text;
    }

    m_recent.emplace_back(entry.seq, entry.line);
    if (m_recent.size() > kRecentLines)
        m_recent.pop_front();

    if (logSizeKb != 0) {
        const bool written = WriteFile(entry.line, trimmed);
        result.fileFailed = !written && !m_fileFailureSaid;
        m_fileFailureSaid = !written;
    } else {
        m_file.reset();
        CloseAppendFile();
    }
    return result;
}

OperationLog::~OperationLog() { CloseAppendFile(); }

void OperationLog::CloseAppendFile()
{
    if (m_appendFd >= 0)
        ::close(m_appendFd);
    m_appendFd = -1;
}

void OperationLog::ReleaseFile()
{
    const std::lock_guard lock(m_mutex);
    CloseAppendFile();
}

bool OperationLog::WriteFile(const Text& line, bool textReplaced)
{
    // The file stays open from one entry to the next until the front-end
    // releases it: an entry then costs one write, not an open, a write and
    // a close, at every entry of every cycle.
    if (!textReplaced && m_file && m_appendFd < 0)
        m_appendFd = OpenToAppend(m_filePath);
    if (!textReplaced && m_file && m_appendFd >= 0 && AppendExactly(m_appendFd, *m_file, line.bytes())) {
        m_file->size += line.bytes().size();
        return true;
    }
    // A rewrite puts a new file in place of the open one.
    CloseAppendFile();
    // The file is rewritten whole when the text lost lines, when it was
    // edited, and when the file no longer is what was last written.
    // A new log.inf is as readable as the umask lets any new file be.
    AtomicWriteStatus status = WriteFileAtomically(m_filePath, m_text.bytes(), LessUmask(0666)).status;
    // A folder that takes no new file still lets a writable log.inf be
    // written where it is, as the log was always written.
    if (status == AtomicWriteStatus::CannotCreate)
        status = WriteFileInPlace(m_filePath, m_text.bytes()).status;
    m_file.reset();
    if (status != AtomicWriteStatus::Ok)
        return false;
    // The file just written, known by its identity: appends go to it and
    // not to whatever takes its name later.
    m_appendFd = OpenToAppend(m_filePath);
    struct stat info {};
    if (m_appendFd >= 0 && ::fstat(m_appendFd, &info) == 0)
        m_file = LogFileId{info.st_dev, info.st_ino, m_text.bytes().size()};
    else
        CloseAppendFile();
    return true;
}

Text OperationLog::GetText() const
{
    const std::lock_guard lock(m_mutex);
    return m_text;
}

void OperationLog::ReplaceText(const Text& text, std::uint64_t shownSeq)
{
    const std::lock_guard lock(m_mutex);
    m_text = text;
    for (const auto& [seq, line] : m_recent) {
        if (seq > shownSeq)
            m_text += line;
    }
    m_file.reset();
    CloseAppendFile();
}

void OperationLog::Close() { m_closed.store(true); }
