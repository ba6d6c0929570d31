/*
 * Builds the desktop entry text and writes, finds or removes the entry in the user's autostart
 * folder. Writing has a fixed order: both paths are checked for control characters, the folder is
 * made, then the text goes out through WriteFileAtomically. Removal opens the folder first and
 * unlinks the entry inside it. Nothing is kept between calls: the folder is worked out from the
 * environment each time.
 */
#include "core/autostart_entry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "core/application_id.h"
#include "core/atomic_file.h"
#include "core/link_rule.h"

namespace {

constexpr const char* kEntryFile = "corvinet.desktop";

std::string ConfigHome()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as for the key folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    // An unset or empty HOME gives ./.config, relative to the working directory.
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config";
}

// One argument of an Exec line: quoted where the desktop entry rules ask for
// it, then escaped once more as a string value of the file.
std::string ExecArgument(std::string_view argument)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    // An empty argument is quoted too, as "", or it would vanish from the command line.
    if (argument.find_first_of(kReserved) == std::string_view::npos && !argument.empty()) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    }
    // The second pass doubles what the first one added: /opt/a$b leaves the first as "/opt/a\$b"
    // and this one as "/opt/a\\$b". A lone percent sign would start a field code in an Exec line,
    // so it is doubled as well, quoted or not.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '%')
            value += "%%";
        else
            value += c;
    }
    return value;
}

std::string ProgramFile()
{
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is cut by the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("corvinet");
}

std::string AutostartFolder() { return ConfigHome() + "/autostart"; }

AutostartResult Result(AutostartChange change, int error = 0) { return {change, error, {}}; }

AutostartResult Unreached(const PathLookup& folder, AutostartChange failure)
{
    // The refused link goes before the error number, so that the caller can name it.
    if (!folder.refusedLink.empty())
        return {AutostartChange::ForeignLink, 0, folder.refusedLink};
    return Result(failure, folder.error);
}

bool HasControlCharacters(const std::string& text)
{
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and
    // accented paths would be refused.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    return false;
}

} // namespace

std::string AutostartEntryPath() { return AutostartFolder() + "/" + kEntryFile; }

std::string AutostartEntry(const std::string& program, const std::optional<std::string>& dir)
{
    std::string exec = ExecArgument(program);
    // The folder is escaped apart from its option, so the two stay separate arguments.
    exec += dir ? " --dir " + ExecArgument(*dir) : std::string(" --user-dir");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Dynamic Corvinet\n"
           "Comment=Keeps the A records of your DNS zones at your external IPv4 address\n"
           "Exec="
        + exec
        + "\n"
          "Icon="
        + kApplicationId
        + "\n"
          "Terminal=false\n";
}

bool AutostartEntryExists()
{
    struct stat status {};
    // stat follows links: a link that leads nowhere counts as no entry, as does any other failure.
    return ::stat(AutostartEntryPath().c_str(), &status) == 0;
}

AutostartResult WriteAutostartEntry(const std::optional<std::string>& absoluteDir)
{
    const std::string program = ProgramFile();
    // A newline in a path would end the Exec line and start a key of its own. Tested before the
    // folder is made, so a refusal changes nothing.
    if (HasControlCharacters(program) || HasControlCharacters(absoluteDir.value_or(std::string())))
        return Result(AutostartChange::ControlCharacters);
    const PathLookup folder = MakePrivateFolders(AutostartFolder());
    if (!folder.Reached())
        return Unreached(folder, AutostartChange::CannotMakeFolder);
    const AtomicWriteResult written
        = WriteFileAtomically(AutostartEntryPath(), AutostartEntry(program, absoluteDir), 0644);
    if (written.status == AtomicWriteStatus::ForeignLink)
        return {AutostartChange::ForeignLink, 0, written.refusedLink};
    if (written.status != AtomicWriteStatus::Ok)
        return Result(AutostartChange::CannotWrite);
    return Result(AutostartChange::Done);
}

AutostartResult RemoveAutostartEntry()
{
    const PathLookup folder = OpenFolder(AutostartFolder());
    if (!folder.Reached())
        return folder.error == ENOENT ? Result(AutostartChange::NothingToRemove)
                                      : Unreached(folder, AutostartChange::CannotRemove);
    // Removes the name itself: if the entry is a link, the file it points to stays.
    if (::unlinkat(folder.folder.Get(), kEntryFile, 0) == 0)
        return Result(AutostartChange::Done);
    const int error = errno;
    return Result(error == ENOENT ? AutostartChange::NothingToRemove : AutostartChange::CannotRemove, error);
}
