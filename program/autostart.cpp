/*
 * Writes or removes the autostart entry through the core functions and turns their result into one
 * line on the terminal and an exit status. Success goes to standard output with 0, failure to
 * standard error with 1.
 */
#include "program/autostart.h"

#include <cstdio>
#include <cstring>

#include "core/autostart_entry.h"
#include "core/link_rule.h"
#include "program/work_folder.h"

namespace {

// The entry is used at login, when the current folder may be another one, so a relative dir is
// joined to the present folder: "work" in /home/u becomes /home/u/work. A ".." in it is not
// resolved.
std::string Absolute(const std::string& dir)
{
    return !dir.empty() && dir[0] == '/' ? dir : CurrentFolder() + "/" + dir;
}

} // namespace

int SetAutostart(bool on, const std::optional<std::string>& dir)
{
    const std::string path = AutostartEntryPath();
    // dir matters only for writing; removal ignores it.
    const AutostartResult result = on
        ? WriteAutostartEntry(dir ? std::optional<std::string>(Absolute(*dir)) : std::nullopt)
        : RemoveAutostartEntry();
    const int error = result.error;
    switch (result.change) {
    case AutostartChange::Done:
        std::printf(on ? "corvinet: autostart entry written: %s\n" : "corvinet: autostart entry removed: %s\n",
                    path.c_str());
        return 0;
    // Having nothing to remove counts as done, so turning autostart off twice succeeds both times.
    case AutostartChange::NothingToRemove:
        std::printf("corvinet: no autostart entry to remove: %s\n", path.c_str());
        return 0;
    case AutostartChange::ControlCharacters:
        std::fprintf(stderr, "corvinet: cannot write an autostart entry for a path with control characters\n");
        return 1;
    case AutostartChange::CannotMakeFolder:
        // The folder is the entry's path up to its last slash.
        std::fprintf(stderr, "corvinet: cannot make the folder %s: %s\n", path.substr(0, path.rfind('/')).c_str(),
                     std::strerror(error));
        return 1;
    case AutostartChange::CannotWrite:
        std::fprintf(stderr, "corvinet: cannot write the autostart entry %s\n", path.c_str());
        return 1;
    case AutostartChange::CannotRemove:
        std::fprintf(stderr, "corvinet: cannot remove the autostart entry %s: %s\n", path.c_str(),
                     std::strerror(error));
        return 1;
    case AutostartChange::ForeignLink:
        std::fprintf(stderr, "corvinet: cannot %s the autostart entry %s: %s\n", on ? "write" : "remove", path.c_str(),
                     RefusedLinkReason(result.refusedLink).c_str());
        return 1;
    }
    // Reached only by a change outside the cases above, which counts as a failure.
    return 1;
}
