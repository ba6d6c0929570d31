#include "program/settings_command.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/config_edit.h"
#include "core/config_read_message.h"
#include "core/config_text.h"
#include "core/password_store.h"
#include "core/setting_assignment.h"
#include "core/updater.h"
#include "program/work_folder.h"

namespace {

constexpr const char* kConfigFile = "config.ini";

std::string ConfigPath() { return CurrentFolder() + "/" + kConfigFile; }

void Say(const std::string& line) { std::fprintf(stderr, "corvinet: %s\n", line.c_str()); }

// Turns the terminal's echo off for as long as this lives, when standard
// input is one.
class NoEcho {
public:
    NoEcho()
    {
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0)
            return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho()
    {
        if (m_active) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
            // The line end typed was not echoed either.
            std::fputc('\n', stderr);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// The first line of standard input, without its line end.
std::string ReadPasswordLine()
{
    if (::isatty(STDIN_FILENO))
        std::fputs("Password: ", stderr);
    const NoEcho noEcho;
    std::string line;
    char c = 0;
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
    explicit_bzero(typed.data(), typed.size());
    status = 2;
    if (!password || password->empty()) {
        Say(password ? "--set-password read an empty password; nothing changed"
                     : "--set-password: the password has characters Windows-1251 lacks; nothing changed");
        return std::nullopt;
    }
    std::string ansi = password->bytes();
    std::optional<std::string> sealed = ProtectPassword(ansi);
    explicit_bzero(ansi.data(), ansi.size());
    if (!sealed) {
        Say("cannot read or make the password key " + PasswordKeyPath() + "; nothing changed");
        status = 1;
    }
    return sealed;
}

bool ReadsBack(const ConfigValues& read, const SettingAssignment& set)
{
    const Text& value = set.values.empty() ? Text() : set.values.front();
    const auto same = [&value](const std::optional<Text>& host) { return host.value_or(Text()) == value; };
    if (set.tag == kZonesSetting)
        return read.zones == set.values;
    if (set.tag == "user")
        return read.user == value;
    if (set.tag == "pwd")
        return read.password == value;
    if (set.tag == "check_host")
        return same(read.checkHost);
    if (set.tag == "service_host")
        return same(read.serviceHost);
    if (set.tag == "router")
        return same(read.router);
    const int number = ReadInteger(value);
    return (set.tag == "check_t" && read.checkMinutes == number)
        || (set.tag == "notyfy_t" && read.notifySeconds == number) || (set.tag == "hide" && read.hide == number)
        || (set.tag == "log_size" && read.logSizeKb == number)
        || (set.tag == "watch" && read.watch.value_or(1) == number);
}

std::string WriteProblem(AtomicWriteStatus status)
{
    switch (status) {
    case AtomicWriteStatus::Ok: break;
    case AtomicWriteStatus::CannotCreate: return "no temporary file can be made in " + CurrentFolder();
    case AtomicWriteStatus::NotWritable: return "the file may not be written";
    case AtomicWriteStatus::WriteFailed: return "a write failed";
    case AtomicWriteStatus::CloseFailed: return "flushing it to disk failed";
    case AtomicWriteStatus::CannotReplace: return "the new file could not take the old one's place";
    case AtomicWriteStatus::DiskFull: return "the disk is full";
    }
    return "an unknown error";
}

int WriteSettings(const CommandLine& line)
{
    std::vector<SettingAssignment> sets;
    bool refused = false;
    for (const std::string& argument : line.sets) {
        AssignmentResult result = TakeSettingAssignment(argument);
        if (result.assignment) {
            sets.push_back(std::move(*result.assignment));
            continue;
        }
        Say("cannot set " + argument + ": " + result.refusal);
        refused = true;
    }
    if (refused) {
        Say("nothing changed");
        return 2;
    }

    std::string bytes;
    const ConfigRead read = ReadConfigFile(kConfigFile, bytes);
    const bool created = read.status == ConfigReadStatus::Missing;
    if (created) {
        // Every tag the window's save writes, with the form's empty values.
        bytes = BuildConfigFile(ConfigValues{});
    } else if (read.status != ConfigReadStatus::Ok) {
        std::fprintf(stderr, "%s; nothing changed\n", ConfigReadMessage(read, ConfigPath()).c_str());
        return 2;
    }

    if (line.setPassword) {
        int status = 0;
        std::optional<std::string> sealed = SealedPasswordFromInput(status);
        if (!sealed)
            return status;
        sets.push_back(SettingAssignment{"pwd", {Text(std::move(*sealed))}});
    }

    std::string edited = bytes;
    for (const SettingAssignment& set : sets) {
        const std::optional<std::string> next = set.tag == kZonesSetting
            ? SetConfigZones(edited, set.values)
            : SetConfigValue(edited, set.tag, set.values.front());
        if (!next) {
            Say("cannot set " + set.tag + ": its element in " + ConfigPath() + " has no closing tag; nothing changed");
            return 2;
        }
        edited = *next;
    }
    // Another element's text holding a tag could hide a value written in
    // its place: what the program will read is what was asked for, or nothing
    // is written.
    const ConfigValues readBack = ParseConfigText(ConfigTextFromFile(edited));
    for (const SettingAssignment& set : sets) {
        if (!ReadsBack(readBack, set)) {
            Say("cannot set " + set.tag + ": " + ConfigPath()
                + " would not read it back (another element holds its tag); nothing changed");
            return 2;
        }
    }

    if (!created && edited == bytes)
        return 0;
    const AtomicWriteStatus written = WriteFileAtomically(kConfigFile, edited, 0600);
    if (written != AtomicWriteStatus::Ok) {
        Say("cannot write " + ConfigPath() + ": " + WriteProblem(written) + "; it is as it was");
        return 1;
    }
    return 0;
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
    if (read.status != ConfigReadStatus::Ok) {
        std::fprintf(stderr, "%s\n", ConfigReadMessage(read, ConfigPath()).c_str());
        return 2;
    }
    const ConfigValues values = ParseConfigText(ConfigTextFromFile(bytes));
    const Settings settings = SettingsInForce(values);

    std::string zones;
    for (const Text& zone : settings.zones)
        zones += (zones.empty() ? "" : ",") + AnsiToUtf8(zone);
    const std::string shown = "user=" + AnsiToUtf8(settings.user) + "\npwd=" + StoredPasswordKind(values.password)
        + "\ncheck_t=" + std::to_string(settings.checkMinutes) + "\nnotyfy_t=" + std::to_string(settings.notifySeconds)
        + "\nhide=" + std::to_string(settings.hideAtStart) + "\nlog_size=" + std::to_string(settings.logSizeKb)
        + "\nzones=" + zones + "\ncheck_host=" + AnsiToUtf8(settings.checkHost)
        + "\nservice_host=" + AnsiToUtf8(settings.serviceHost) + "\nwatch=" + (settings.watch ? "1" : "0")
        + "\nrouter=" + AnsiToUtf8(settings.router) + "\n";
    std::fputs(shown.c_str(), stdout);

    if (settings.unopenedPassword)
        Say("the stored password cannot be opened with the key " + PasswordKeyPath() + "; no logon is tried");
    if (settings.refusedCheckHost)
        Say("<check_host> in config.ini names no host; the default check site serves");
    if (settings.refusedServiceHost)
        Say("<service_host> in config.ini names no host; nothing is sent to the service");
    if (settings.refusedRouter)
        Say("<router> in config.ini is no IPv4 address; the default route's gateway serves");
    return 0;
}

} // namespace

int RunSettingsCommand(const CommandLine& line)
{
    if (const std::optional<std::string> problem = EnterWorkFolder(line)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return 2;
    }
    return line.action == CommandLine::Action::Show ? ShowSettings() : WriteSettings(line);
}
