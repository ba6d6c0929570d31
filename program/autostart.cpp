#include "program/autostart.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

#include "core/atomic_file.h"
#include "core/password_store.h"
#include "program/work_folder.h"

namespace {

std::string ConfigHome()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as for the key folder.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return config;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config";
}

// One argument of an Exec line: quoted where the desktop entry rules ask for
// it, then escaped once more as a string value of the file.
std::string ExecArgument(std::string_view argument)
{
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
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
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("corvinet");
}

std::string Absolute(const std::string& dir)
{
    return !dir.empty() && dir[0] == '/' ? dir : CurrentFolder() + "/" + dir;
}

} // namespace

std::string AutostartEntryPath() { return ConfigHome() + "/autostart/corvinet.desktop"; }

std::string AutostartEntry(const std::string& program, const std::optional<std::string>& dir)
{
    std::string exec = ExecArgument(program);
    exec += dir ? " --dir " + ExecArgument(*dir) : std::string(" --user-dir");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Dynamic Corvinet\n"
           "Comment=Keeps the A records of your DNS zones at your external IPv4 address\n"
           "Exec="
        + exec
        + "\n"
          "Icon=corvinet\n"
          "Terminal=false\n";
}

int SetAutostart(bool on, const std::optional<std::string>& dir)
{
    const std::string path = AutostartEntryPath();
    if (!on) {
        if (::unlink(path.c_str()) == 0) {
            std::printf("corvinet: autostart entry removed: %s\n", path.c_str());
            return 0;
        }
        if (errno == ENOENT) {
            std::printf("corvinet: no autostart entry to remove: %s\n", path.c_str());
            return 0;
        }
        std::fprintf(stderr, "corvinet: cannot remove the autostart entry %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // Control characters cannot be written into an Exec line at all.
    const std::string program = ProgramFile();
    const std::string folder = dir ? Absolute(*dir) : std::string();
    for (const std::string* text : {&program, &folder}) {
        for (const char c : *text) {
            if (static_cast<unsigned char>(c) < 0x20) {
                std::fprintf(stderr,
                             "corvinet: cannot write an autostart entry for a path with control "
                             "characters\n");
                return 1;
            }
        }
    }
    const std::string autostartFolder = ConfigHome() + "/autostart";
    if (!MakePrivateFolders(autostartFolder)) {
        std::fprintf(stderr, "corvinet: cannot make the folder %s: %s\n", autostartFolder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    const std::string entry = AutostartEntry(program, dir ? std::optional<std::string>(folder) : std::nullopt);
    if (WriteFileAtomically(path, entry, 0644) != AtomicWriteStatus::Ok) {
        std::fprintf(stderr, "corvinet: cannot write the autostart entry %s\n", path.c_str());
        return 1;
    }
    std::printf("corvinet: autostart entry written: %s\n", path.c_str());
    return 0;
}
