#pragma once
// Settings written and shown from the command line, for servers and scripts:
// config.ini in the working folder, through the reading, the field rules and
// the atomic writer the window's save uses.

#include "program/command_line.h"

// --set, --set-password and --show after the working folder is entered.
// The exit status: 0 done; 1 the file or the password key could not be
// written; 2 a value refused or config.ini unreadable, nothing changed.
int RunSettingsCommand(const CommandLine& line);
