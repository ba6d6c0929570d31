// Program start: the command line picks the front-end. The program file
// itself links no Qt; the window comes from a module loaded only when it is
// wanted, so that a headless run starts as cheaply as the work it does.

#include <cstdio>

#include "headless/error_output.h"
#include "headless/headless_service.h"
#include "program/autostart.h"
#include "program/command_line.h"
#include "program/dry_run.h"
#include "program/running_copy_command.h"
#include "program/settings_command.h"
#include "program/standard_streams.h"
#include "program/window_loader.h"
#include "program/work_folder.h"

int main(int argc, char* argv[])
{
    const std::optional<std::string> streamProblem = GuardStandardStreams();
    // One writer for what the start and the headless run say on standard
    // error, so that nothing said waits for it and all keeps its order.
    ErrorOutput errors;
    if (streamProblem) {
        errors.Say(JournalPriority::Error, *streamProblem);
        return 2;
    }
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version: std::fputs(line.text.c_str(), stdout); return 0;
    case CommandLine::Action::Error: std::fputs(line.text.c_str(), stderr); return 2;
    case CommandLine::Action::Autostart: return SetAutostart(line.autostartOn, line.dir);
    case CommandLine::Action::Set:
    case CommandLine::Action::Show: return RunSettingsCommand(line);
    case CommandLine::Action::Status: return ShowRunningCopyStatus(line);
    case CommandLine::Action::Window:
    case CommandLine::Action::Headless:
    case CommandLine::Action::Once:
    case CommandLine::Action::DryRun: break;
    }

    const bool window = line.action == CommandLine::Action::Window;
    if (const std::optional<std::string> missing = window ? WindowModuleMissing() : std::nullopt) {
        errors.Say(JournalPriority::Error, *missing);
        return 2;
    }
    if (window && !DisplayAvailable()) {
        errors.Say(JournalPriority::Error,
                   "corvinet: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are not set); "
                   "run corvinet --headless without one");
        return 2;
    }
    if (const std::optional<std::string> problem = EnterWorkFolder(line)) {
        errors.Say(JournalPriority::Error, *problem);
        return 2;
    }

    std::string note;
    switch (LockWorkFolder(note)) {
    case FolderLock::Taken: break;
    case FolderLock::NotPossible: errors.Say(JournalPriority::Warning, note); break;
    case FolderLock::Refused: errors.Say(JournalPriority::Error, note); return 2;
    case FolderLock::Busy:
        errors.Say(JournalPriority::Error, "corvinet: another copy is already running in " + CurrentFolder());
        if (window) {
            errors.Drain(OutputSink::kEndWait);
            RunWindowModule(argv[0], kWindowFolderBusy);
        }
        return 3;
    }

    if (line.action == CommandLine::Action::Headless || line.action == CommandLine::Action::Once)
        return RunHeadless(line.action == CommandLine::Action::Once ? HeadlessRun::Once : HeadlessRun::Service, errors);
    // The window and the dry run print for themselves: what was said goes
    // first, as far as standard error takes it.
    errors.Drain(OutputSink::kEndWait);
    if (window)
        return RunWindowModule(argv[0], kWindowRun);
    return RunDryRun();
}
