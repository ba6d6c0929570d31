#pragma once
// What a line of standard output or error carries when the journal reads
// it: the priority in front, as systemd's stream reader takes it ("<3>" and
// so on), so that journalctl -p err shows exactly the failures. Elsewhere
// lines stay as they are.

#include <string_view>
#include <sys/types.h>

// Whether JOURNAL_STREAM's value ("DEVICE:INODE", as systemd sets it for a
// service whose output it reads) names the stream with this device and inode.
bool JournalStreamNames(const char* journalStream, dev_t device, ino_t inode);

// Whether the descriptor is the journal's stream, by JOURNAL_STREAM.
bool IsJournalStream(int fd);

// syslog's numbers, as the journal reads them.
enum class JournalPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// The prefix of a line of that priority; nothing when the line does not go
// to the journal.
std::string_view PriorityPrefix(JournalPriority priority, bool toJournal);

// The prefix of a line of the log level (2 failure, 1 progress, 0 record):
// err, notice and info.
std::string_view JournalPrefix(int level, bool toJournal);
