#pragma once
// What the command line asks of the copy running in the working folder, over
// its control socket (core/running_copy.h): --status, and the reload after a
// --set or --set-password.

#include "program/command_line.h"

// --status: enters the folder and prints the copy's status lines. The exit
// status: 0 answered; 2 the folder cannot be entered; 3 no copy runs there;
// 4 one runs, but could not be reached or did not answer within a second.
int ShowRunningCopyStatus(const CommandLine& line);

// Asks the copy running in the current folder, if any, to read config.ini
// again, as SIGHUP makes a headless one do. Says nothing when none runs or
// when it has; one line on standard error when it could not be reached or
// could not read the file. The exit status of the --set that wrote the
// file: 0, or 4 when a copy runs that cannot be told.
int TellRunningCopyToReload();
