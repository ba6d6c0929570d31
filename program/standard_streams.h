#pragma once
// Standard input, output and error as the program needs them before it
// opens any file of its own.

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that
// no file the program opens later (its lock file, log.inf) takes its number
// and receives what is printed. Ignores SIGPIPE: a reader that went away ends
// only the copy on that output, never the program.
void GuardStandardStreams();
