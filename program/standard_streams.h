#pragma once
// Standard input, output and error as the program needs them before it
// opens any file of its own.

#include <optional>
#include <string>

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later (its lock file, log.inf) takes its number
// and receives what is printed or is read as input. Ignores SIGPIPE: a
// reader that went away ends only the copy on that output, never the
// program. The line to say, and a reason to end, when /dev/null could not
// stand in for one of them.
std::optional<std::string> GuardStandardStreams();
