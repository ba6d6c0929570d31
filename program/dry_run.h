#pragma once
// corvinet --dry-run: what a synchronisation would do, one zone a line on
// standard output, with nothing sent that changes a record and nothing
// written to the folder.

// Runs in the current folder, whose lock the caller holds. The exit status:
// 0 every zone was read; 1 something failed (said on standard error); 2
// config.ini could not be read, or a setting in it keeps anything from being
// asked (the setting said once, in the log's words).
int RunDryRun();
