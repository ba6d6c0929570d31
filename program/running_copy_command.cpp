#include "program/running_copy_command.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/control_lines.h"
#include "core/running_copy.h"
#include "program/work_folder.h"

namespace {

using namespace std::chrono_literals;

// A copy answers between two operations; the reload may wait for a check
// in flight a little longer than a status, which takes no work.
constexpr std::chrono::milliseconds kReloadWait = 2s;
constexpr std::chrono::milliseconds kStatusWait = 1s;

void Say(const std::string& line) { std::fprintf(stderr, "corvinet: %s\n", line.c_str()); }

std::string Copy() { return "the copy running in " + CurrentFolder(); }

// The copy's line on why it could not read the file, without the program's name it starts with.
std::string Reason(std::string_view line)
{
    constexpr std::string_view kName = "corvinet: ";
    if (line.starts_with(kName))
        line.remove_prefix(kName.size());
    return PrintableLine(line);
}

} // namespace

int ShowRunningCopyStatus(const CommandLine& line)
{
    if (const std::optional<std::string> problem = EnterWorkFolder(line)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    const ControlReply reply = AskCopyInWorkFolder(kStatusRequest, kStatusWait);
    switch (reply.status) {
    case ControlAsk::Answered:
        for (const std::string& answered : reply.lines)
            std::printf("%s\n", PrintableLine(answered).c_str());
        return 0;
    case ControlAsk::NoCopy: Say("no copy is running in " + CurrentFolder()); break;
    case ControlAsk::Stranger: Say(Copy() + " is another user's, who is not asked"); break;
    case ControlAsk::NoAnswer: Say(Copy() + " did not answer within a second"); break;
    }
    return 3;
}

void TellRunningCopyToReload()
{
    const ControlReply reply = AskCopyInWorkFolder(kReloadRequest, kReloadWait);
    switch (reply.status) {
    case ControlAsk::NoCopy: return;
    case ControlAsk::Answered:
        if (reply.lines == std::vector<std::string>{std::string(kReloadedAnswer)})
            return;
        Say(Copy() + " keeps the settings it had: "
            + (reply.lines.empty() ? std::string("it ended before it read the file") : Reason(reply.lines[0])));
        return;
    case ControlAsk::Stranger: Say(Copy() + " is another user's and was not told of the new settings"); return;
    case ControlAsk::NoAnswer:
        Say(Copy() + " did not answer within 2 s; it reads the new settings once it takes the request");
        return;
    }
}
