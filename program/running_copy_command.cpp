#include "program/running_copy_command.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <pwd.h>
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

// The exit status of a command whose copy runs but was not reached.
constexpr int kCopyUnreached = 4;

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

// A user as the system names it, with the number that is sure.
std::string UserShown(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return "user " + PrintableLine(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

enum class Asked { Status, Reload };

// What a command says of the copy it did not get an answer from, and how it
// ends: the one result --status and --set both tell.
struct Unanswered {
    std::optional<std::string> line;
    int status = 0;
};

Unanswered TellUnanswered(const ControlReply& reply, Asked asked)
{
    const bool status = asked == Asked::Status;
    switch (reply.status) {
    case ControlAsk::Answered: break;
    case ControlAsk::NoCopy:
        if (status)
            return {"no copy is running in " + CurrentFolder(), 3};
        return {};
    case ControlAsk::Stranger:
        return {"no copy is running in " + CurrentFolder() + "; the name of its control socket is held by "
                    + UserShown(reply.stranger.value_or(0)),
                status ? 3 : 0};
    case ControlAsk::Unreachable: {
        const std::string process = reply.copy > 0 ? " (process " + std::to_string(reply.copy) + ")" : "";
        const std::string holder
            = reply.stranger ? ": the name of its control socket is held by " + UserShown(*reply.stranger) : "";
        const std::string signal = reply.copy > 0 ? "kill -HUP " + std::to_string(reply.copy) : "SIGHUP";
        return {"a copy is running in " + CurrentFolder() + process + " but cannot be reached" + holder
                    + "; make it read config.ini again with " + signal + ", or systemctl reload for a service",
                kCopyUnreached};
    }
    case ControlAsk::NoAnswer:
        if (status)
            return {Copy() + " did not answer within a second", kCopyUnreached};
        // The request waits on the socket: the copy takes it once it goes on.
        return {Copy() + " did not answer within 2 s; it reads the new settings once it takes the request", 0};
    }
    return {};
}

} // namespace

int ShowRunningCopyStatus(const CommandLine& line)
{
    if (const std::optional<std::string> problem = EnterWorkFolder(line)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    const ControlReply reply = AskCopyInWorkFolder(kStatusRequest, kStatusWait);
    if (reply.status == ControlAsk::Answered) {
        for (const std::string& answered : reply.lines)
            std::printf("%s\n", PrintableLine(answered).c_str());
        return 0;
    }
    const Unanswered told = TellUnanswered(reply, Asked::Status);
    if (told.line)
        Say(*told.line);
    return told.status;
}

int TellRunningCopyToReload()
{
    const ControlReply reply = AskCopyInWorkFolder(kReloadRequest, kReloadWait);
    if (reply.status == ControlAsk::Answered) {
        if (reply.lines != std::vector<std::string>{std::string(kReloadedAnswer)})
            Say(Copy() + " keeps the settings it had: "
                + (reply.lines.empty() ? std::string("it ended before it read the file") : Reason(reply.lines[0])));
        return 0;
    }
    const Unanswered told = TellUnanswered(reply, Asked::Reload);
    if (told.line)
        Say(*told.line);
    return told.status;
}
