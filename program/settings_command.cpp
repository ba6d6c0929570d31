/*
 * Reads config.ini for display or rewrites it from command-line assignments, after entering the
 * working folder. A write first vets the assignments, then obtains and seals a password if one is
 * asked for, and only then takes the file's lock for good, reads, edits and replaces the file and
 * asks a running copy to reload. Refusals before the replacement leave the file as it was, and
 * helpers hand back an exit status once they have said the reason. Showing parses the file into
 * the settings in force, prints tag=value lines on standard output and puts remarks on standard
 * error.
 */
#include "program/settings_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/check_sites.h"
#include "core/codepage.h"
#include "core/config_edit.h"
#include "core/config_read_message.h"
#include "core/config_text.h"
#include "core/control_lines.h"
#include "core/link_rule.h"
#include "core/locked_file_write.h"
#include "core/password_store.h"
#include "core/setting_assignment.h"
#include "core/settings.h"
#include "core/updater.h"
#include "program/echo_off.h"
#include "program/running_copy_command.h"
#include "program/work_folder.h"

namespace {

constexpr const char* kConfigFile = "config.ini";

std::string ConfigPath() { return CurrentFolder() + "/" + kConfigFile; }

void Say(const std::string& line) { std::fprintf(stderr, "corvinet: %s\n", line.c_str()); }

// The first line of standard input, without its line end.
std::string ReadPasswordLine()
{
    // The prompt goes to standard error and just to a terminal, so piped input works without one
    // and standard output stays free.
    if (::isatty(STDIN_FILENO))
        std::fputs("Password: ", stderr);
    const EchoOff echoOff;
    std::string line;
    char c = 0;
    // One byte a call, so that nothing after the line end is taken from standard input. End of
    // input or a read error ends the line as well, with what came before it: "abc" without a
    // newline still gives "abc".
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The password sealed with this user's key, as the window's save stores it.
// Nothing, with the reason said, when it cannot be.
std::optional<std::string> SealedPasswordFromInput(int& status)
{
    std::string typed = ReadPasswordLine();
    const std::optional<Text> password = TextInCodePage(typed);
    // explicit_bzero, since a plain memset on a buffer not read again may be optimised away.
    explicit_bzero(typed.data(), typed.size());
    // The status for a refused password; a key that fails makes it 1 further down. On success it
    // stays 2, which the caller does not look at.
    status = 2;
    if (!password || password->empty()) {
        Say(password ? "--set-password read an empty password; nothing changed"
                     : "--set-password: the password has characters Windows-1251 lacks; nothing changed");
        return std::nullopt;
    }
    std::string ansi = password->bytes();
    SealedPassword sealed = SealPassword(ansi);
    explicit_bzero(ansi.data(), ansi.size());
    if (!sealed.stored) {
        std::string why;
        if (!sealed.refusedLink.empty())
            why = ": " + RefusedLinkReason(sealed.refusedLink);
        else if (sealed.keyStatus != CheckedOpenStatus::Ok && sealed.keyStatus != CheckedOpenStatus::Missing)
            why = ": " + CheckedOpenProblem(sealed.keyStatus, sealed.keyError);
        Say("cannot read or make the password key " + PasswordKeyPath() + why + "; nothing changed");
        status = 1;
    }
    return std::move(sealed.stored);
}

std::string WriteProblem(const AtomicWriteResult& result)
{
    switch (result.status) {
    case AtomicWriteStatus::Ok: break;
    case AtomicWriteStatus::CannotCreate: return "no temporary file can be made in " + CurrentFolder();
    case AtomicWriteStatus::NotWritable: return "the file may not be written";
    case AtomicWriteStatus::WriteFailed: return "a write failed";
    case AtomicWriteStatus::CloseFailed: return "flushing it to disk failed";
    case AtomicWriteStatus::CannotReplace: return "the new file could not take the old one's place";
    case AtomicWriteStatus::DiskFull: return "the disk is full";
    case AtomicWriteStatus::ForeignLink: return RefusedLinkReason(result.refusedLink);
    case AtomicWriteStatus::Busy:
        return "another program kept it busy for " + std::to_string(kFolderWriteLockWait.count() / 1000) + " s";
    }
    return "an unknown error";
}

struct ConfigForEdit {
    int refusal = 0; // the exit status when the file may not be edited, the reason said
    bool missing = false;
    std::string bytes;
};

// config.ini read through the writer's walk and lock.
ConfigForEdit ReadForEdit(const LockedFileWrite& write)
{
    ConfigForEdit config;
    if (write.Start().status != AtomicWriteStatus::Ok) {
        Say("cannot write " + ConfigPath() + ": " + WriteProblem(write.Start()) + "; it is as it was");
        config.refusal = 1;
        return config;
    }
    const ConfigRead read = ReadConfigFileIn(write.Folder(), write.Name(), config.bytes);
    // A missing file is no refusal: the caller starts a new one, whereas any other failed read
    // gives 2.
    config.missing = read.status == ConfigReadStatus::Missing;
    if (read.status != ConfigReadStatus::Ok && !config.missing) {
        std::fprintf(stderr, "%s; nothing changed\n", ConfigReadMessage(read, ConfigPath()).c_str());
        config.refusal = 2;
    }
    return config;
}

int WriteSettings(const CommandLine& line)
{
    std::vector<SettingAssignment> sets;
    bool refused = false;
    for (const std::string& argument : line.sets) {
        // Each argument is tried even after a refusal, so one run names all the bad ones: with two
        // of three refused, two lines are said, then "nothing changed", and the status is 2.
        AssignmentResult result = TakeSettingAssignment(argument);
        if (result.assignment) {
            sets.push_back(std::move(*result.assignment));
            continue;
        }
        // The refusal names the tag alone: the value may be a password.
        Say("cannot set: " + result.refusal);
        refused = true;
    }
    if (refused) {
        Say("nothing changed");
        return 2;
    }

    if (line.setPassword) {
        // A file that cannot be edited is said before anyone types; the
        // lock goes with the look, so that no other writer waits on the typing.
        if (const int refusal = ReadForEdit(LockedFileWrite(kConfigFile)).refusal; refusal != 0)
            return refusal;
        int status = 0;
        std::optional<std::string> sealed = SealedPasswordFromInput(status);
        if (!sealed)
            return status;
        // Goes in after the assignments from --set and without passing TakeSettingAssignment: the
        // value is sealed already, not a typed TAG=VALUE.
        sets.push_back(SettingAssignment{"pwd", {Text(std::move(*sealed))}});
    }

    // Held from before the read until the new file is in place: a writer
    // that read the file earlier cannot put back what it read over this one.
    const LockedFileWrite write(kConfigFile);
    // With a password asked for this is the second read, and it is needed: the lock was free
    // during the typing, so the file may have changed or vanished since the first.
    ConfigForEdit config = ReadForEdit(write);
    if (config.refusal != 0)
        return config.refusal;
    const bool created = config.missing;
    // A new file has every tag the window's save writes, with the form's
    // empty values, and a check period unless the command sets one.
    ConfigValues fresh;
    fresh.checkMinutes = kNewFileCheckMinutes;
    const std::string bytes = created ? BuildConfigFile(fresh) : std::move(config.bytes);

    const ConfigEdit edit = EditConfig(bytes, sets);
    switch (edit.status) {
    case ConfigEditStatus::Ok: break;
    case ConfigEditStatus::NoClosingTag:
        Say("cannot set " + edit.tag + ": its element in " + ConfigPath() + " has no closing tag; nothing changed");
        return 2;
    case ConfigEditStatus::ReadOtherwise:
        Say("cannot set: " + ConfigPath() + " would then read " + edit.tag
            + " otherwise than asked (an element of it holds a tag); nothing changed");
        return 2;
    }
    const std::string& edited = edit.bytes;

    // An edit that changes no byte writes nothing and asks for no reload. A file that is only now
    // being created is written even if the edit left the template as it was.
    if (!created && edited == bytes)
        return 0;
    const AtomicWriteStatus written = write.Replace(edited, 0600);
    if (written != AtomicWriteStatus::Ok) {
        Say("cannot write " + ConfigPath() + ": " + WriteProblem({written, {}}) + "; it is as it was");
        return 1;
    }
    // The key goes with config.ini wherever the settings go.
    if (line.setPassword)
        Say("the password is stored protected with the key " + PasswordKeyPath());
    // The new file is in place by now, so a status of 4 from here means that it was written but
    // the running copy was not reached.
    return TellRunningCopyToReload();
}

std::string StoredPasswordKind(const Text& stored)
{
    if (stored.empty())
        return "(none)";
    return IsProtectedPassword(stored.bytes()) ? "(protected)" : "(plain)";
}

int ShowSettings()
{
    std::string bytes;
    const ConfigRead read = ReadConfigFile(kConfigFile, bytes);
    // Unlike a write, showing takes a missing file as a failure and gives 2.
    if (read.status != ConfigReadStatus::Ok) {
        std::fprintf(stderr, "%s\n", ConfigReadMessage(read, ConfigPath()).c_str());
        return 2;
    }
    const ConfigValues values = ParseConfigText(ConfigTextFromFile(bytes));
    const Settings settings = SettingsInForce(values);

    std::string zones;
    for (const Text& zone : settings.zones)
        zones += (zones.empty() ? "" : ",") + AnsiToUtf8(zone);
    // pwd is taken from the values as read, not from the settings in force, because its kind
    // depends on the stored form.
    const std::pair<const char*, std::string> lines[] = {
        {"user", AnsiToUtf8(settings.user)},
        {"pwd", StoredPasswordKind(values.password)},
        {"check_t", std::to_string(settings.checkMinutes)},
        {"notyfy_t", std::to_string(settings.notifySeconds)},
        {"hide", std::to_string(settings.hideAtStart)},
        {"log_size", std::to_string(settings.logSizeKb)},
        {"zones", zones},
        {"check_host", AnsiToUtf8(settings.checkHost)},
        {"service_host", AnsiToUtf8(settings.serviceHost)},
        {"watch", settings.watch ? "1" : "0"},
        {"router", AnsiToUtf8(settings.router)},
    };
    // A hand-written file may hold anything, a terminal's commands too.
    std::string shown;
    for (const auto& [tag, value] : lines)
        shown += std::string(tag) + "=" + PrintableLine(value) + "\n";
    std::fputs(shown.c_str(), stdout);

    // The remarks from here on go to standard error, so standard output holds nothing but
    // tag=value lines, and they leave the status at 0.
    if (settings.unopenedPassword)
        Say("the stored password cannot be opened with the key " + PasswordKeyPath() + "; no logon is tried");
    if (settings.refusedCheckHost) {
        // The refused text is parsed again to learn how much of it was unusable. The first two
        // messages exclude each other; the one about too many sites can follow either.
        const CheckHostSetting check = ReadCheckHostSetting(*settings.refusedCheckHost);
        if (check.NoneUsable())
            Say("<check_host> in config.ini names no host; the default check site serves");
        else if (!check.refused.empty())
            Say("<check_host> in config.ini has sites that name no host; they are skipped");
        if (check.ignored > 0)
            Say("<check_host> in config.ini lists more than " + std::to_string(kMaxCheckSites)
                + " sites; only the first " + std::to_string(kMaxCheckSites) + " are read");
    }
    if (settings.refusedServiceHost)
        Say("<service_host> in config.ini names no host; nothing is sent to the service");
    if (settings.refusedRouter)
        Say("<router> in config.ini is no IPv4 address a router sends from; the default route's gateway serves");
    return 0;
}

} // namespace

int RunSettingsCommand(const CommandLine& line)
{
    // The folder comes first, since config.ini is opened by its bare name and the messages use the
    // current folder for its path.
    if (const std::optional<std::string> problem = EnterWorkFolder(line)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    return line.action == CommandLine::Action::Show ? ShowSettings() : WriteSettings(line);
}
