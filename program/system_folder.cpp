/*
 * Works out which folder under the state root belongs to the system unit or one of its instances,
 * and opens or makes it. ReachSystemFolder ties the helpers together: it settles the root, derives
 * the paths, stops if an instance's settings still lie at an earlier place, sets XDG_CONFIG_HOME
 * and then reaches the folder. A returned string is the line to say; without one the caller still
 * has to look at the lookup handed back in reached.
 */
#include "program/system_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kStateRoot = "/var/lib";
constexpr const char* kUnitFolder = "corvinet";
// "corvinet@" NAME ".service" within systemd's 255 characters of a unit name.
constexpr std::size_t kInstanceMaxLength = 255 - 9 - 8;

bool IsUnitNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr(":_.\\@-", c) != nullptr;
}

// The path, quoted for a shell.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool IsFolder(const std::string& path)
{
    // lstat does not follow a link in the last place, so a link to a folder is no folder here; in
    // Exists a dangling link counts as existing.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<std::string> SystemInstanceProblem(std::string_view name)
{
    // The length limit comes to 238. A slash is not among the characters, and . and .. are
    // refused, which matters as EarlierInstanceFolder uses the name as a path component of its
    // own.
    const bool usable = !name.empty() && name.size() <= kInstanceMaxLength && name != "." && name != ".."
        && std::all_of(name.begin(), name.end(), IsUnitNameCharacter);
    if (usable)
        return std::nullopt;
    return "--system=NAME takes an instance name of corvinet@.service: 1 to " + std::to_string(kInstanceMaxLength)
        + " letters, digits and :_.\\@- characters, not . or ..";
}

SystemFolder SystemFolderFor(const std::string& stateRoot, const std::string& instance)
{
    if (instance.empty())
        return {stateRoot + "/" + kUnitFolder, stateRoot};
    // With the root /var/lib, instance home gives /var/lib/corvinet@home for both paths; without
    // an instance the work folder is /var/lib/corvinet and the configuration home /var/lib.
    const std::string work = stateRoot + "/" + kUnitFolder + "@" + instance;
    return {work, work};
}

std::optional<std::string> EarlierInstanceFolder(const std::string& stateRoot, const std::string& instance)
{
    if (instance.empty() || Exists(SystemFolderFor(stateRoot, instance).work))
        return std::nullopt;
    for (const std::string& earlier :
         {stateRoot + "/private/" + kUnitFolder + "/" + instance, stateRoot + "/" + kUnitFolder + "/" + instance})
        if (IsFolder(earlier))
            return earlier;
    return std::nullopt;
}

std::optional<std::string> TestStateRootProblem(const std::string& value)
{
    struct stat info {};
    if (value.empty() || value.front() != '/')
        return "it is no absolute path";
    if (::lstat(value.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "it names no folder";
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return "the folder is another user's";
    // 022 is write permission for group and others: 0755 passes, 0775 does not.
    if ((info.st_mode & 022) != 0)
        return "others may write the folder";
    return std::nullopt;
}

std::optional<std::string> ReachSystemFolder(const std::string& instance, bool make, PathLookup& reached,
                                             std::string& folder)
{
    std::string stateRoot = kStateRoot;
    if constexpr (kTestHooks) {
        if (const char* test = std::getenv(kTestStateRootVariable)) {
            if (const std::optional<std::string> problem = TestStateRootProblem(test))
                return std::string("corvinet: ") + kTestStateRootVariable + " is not taken: " + *problem;
            stateRoot = test;
        }
    }
    const SystemFolder system = SystemFolderFor(stateRoot, instance);
    folder = system.work;
    if (const std::optional<std::string> earlier = EarlierInstanceFolder(stateRoot, instance)) {
        // A folder found under private moves to a new name under private, and the command adds a
        // link to it at the public path.
        const bool hidden = earlier->starts_with(stateRoot + "/private/");
        const std::string moved = hidden ? stateRoot + "/private/" + kUnitFolder + "@" + instance : folder;
        return "corvinet: the settings of corvinet@" + instance + " are still in " + *earlier
            + ", where an earlier release kept them; move them to " + folder + " first: mv " + Quoted(*earlier) + " "
            + Quoted(moved)
            + (hidden ? " && ln -s " + Quoted(std::string("private/") + kUnitFolder + "@" + instance) + " "
                       + Quoted(folder)
                      : "");
    }
    ::setenv("XDG_CONFIG_HOME", system.configHome.c_str(), 1);
    if (!make) {
        reached = OpenFolder(folder);
        return std::nullopt;
    }
    reached = MakePrivateFolders(folder);
    // A refused link gives no message here: it goes back to the caller in reached.
    if (!reached.Reached() && reached.refusedLink.empty())
        return "corvinet: cannot make the folder " + folder + ": " + std::strerror(reached.error);
    return std::nullopt;
}
