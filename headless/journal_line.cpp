/*
 * Decides whether a descriptor leads to the journal and which priority prefix a line gets then.
 * IsJournalStream compares the descriptor's device and inode with the pair in JOURNAL_STREAM; its
 * answer can serve as toJournal for the two prefix functions.
 */
#include "headless/journal_line.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// strtoull's number at text, ending at end; false for anything else.
bool TakeNumber(const char*& text, char end, unsigned long long& number)
{
    // strtoull would skip spaces and accept a sign, turning "-1" into a huge number, so the first
    // character must be a digit.
    if (*text < '0' || *text > '9')
        return false;
    char* after = nullptr;
    errno = 0;
    number = std::strtoull(text, &after, 10);
    if (errno != 0 || *after != end)
        return false;
    // Steps over ':' but not over the closing zero: in "8:12345" the second call starts at
    // "12345".
    text = after + (end != '\0' ? 1 : 0);
    return true;
}

} // namespace

bool JournalStreamNames(const char* journalStream, dev_t device, ino_t inode)
{
    if (!journalStream)
        return false;
    unsigned long long streamDevice = 0;
    unsigned long long streamInode = 0;
    const char* at = journalStream;
    return TakeNumber(at, ':', streamDevice) && TakeNumber(at, '\0', streamInode) && streamDevice == device
        && streamInode == inode;
}

bool IsJournalStream(int fd)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat info {};
    // The variable alone proves nothing about fd: a process inherits it even when its output is
    // redirected elsewhere.
    return stream && ::fstat(fd, &info) == 0 && JournalStreamNames(stream, info.st_dev, info.st_ino);
}

std::string_view PriorityPrefix(JournalPriority priority, bool toJournal)
{
    if (!toJournal)
        return {};
    switch (priority) {
    case JournalPriority::Error: return "<3>";
    case JournalPriority::Warning: return "<4>";
    case JournalPriority::Notice: return "<5>";
    case JournalPriority::Info: return "<6>";
    }
    return {};
}

std::string_view JournalPrefix(int level, bool toJournal)
{
    const JournalPriority priority = level == 2 ? JournalPriority::Error
        : level == 1                            ? JournalPriority::Notice
                                                : JournalPriority::Info;
    return PriorityPrefix(priority, toJournal);
}
