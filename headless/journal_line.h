#pragma once
// What a line of standard output carries when the journal reads it: the
// priority in front, as systemd's stream reader takes it ("<3>" and so on),
// so that journalctl -p err shows exactly the failures. Elsewhere lines stay
// as they are.

#include <string_view>
#include <sys/types.h>

// Whether JOURNAL_STREAM's value ("DEVICE:INODE", as systemd sets it for a
// service whose output it reads) names the stream with this device and inode.
bool JournalStreamNames(const char* journalStream, dev_t device, ino_t inode);

// Whether standard output is the journal's stream, by JOURNAL_STREAM.
bool StdoutIsJournal();

// The prefix of a line of the log level (2 failure, 1 progress, 0 record):
// err, notice and info; nothing when the line does not go to the journal.
std::string_view JournalPrefix(int level, bool toJournal);
