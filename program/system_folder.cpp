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

// The folder of all instances, as systemd makes the folders above a state
// folder: root's, others may pass to reach their own.
void MakeInstancesFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0)
        return;
    const FileDescriptor made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.Valid())
        ::fchmod(made.Get(), 0755);
}

} // namespace

std::optional<std::string> SystemInstanceProblem(std::string_view name)
{
    const bool usable = !name.empty() && name.size() <= kInstanceMaxLength && name != "." && name != ".."
        && std::all_of(name.begin(), name.end(), IsUnitNameCharacter);
    if (usable)
        return std::nullopt;
    return "--system=NAME takes an instance name of corvinet@.service: 1 to " + std::to_string(kInstanceMaxLength)
        + " letters, digits and :_.\\@- characters, not . or ..";
}

SystemFolder SystemFolderFor(const std::string& stateRoot, const std::string& instance)
{
    const std::string units = stateRoot + "/" + kUnitFolder;
    if (instance.empty())
        return {units, stateRoot, {}};
    const std::string work = units + "/" + instance;
    return {work, work, units};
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
    if ((info.st_mode & 022) != 0)
        return "others may write the folder";
    return std::nullopt;
}

std::optional<std::string> ReachSystemFolder(const std::string& instance, bool make, PathLookup& reached,
                                             std::string& folder)
{
    std::string stateRoot = kStateRoot;
    if (const char* test = std::getenv(kTestStateRootVariable)) {
        if (const std::optional<std::string> problem = TestStateRootProblem(test))
            return std::string("corvinet: ") + kTestStateRootVariable + " is not taken: " + *problem;
        stateRoot = test;
    }
    const SystemFolder system = SystemFolderFor(stateRoot, instance);
    folder = system.work;
    ::setenv("XDG_CONFIG_HOME", system.configHome.c_str(), 1);
    if (!make) {
        reached = OpenFolder(folder);
        return std::nullopt;
    }
    if (!system.instances.empty())
        MakeInstancesFolder(system.instances);
    reached = MakePrivateFolders(folder);
    if (!reached.Reached() && reached.refusedLink.empty())
        return "corvinet: cannot make the folder " + folder + ": " + std::strerror(reached.error);
    return std::nullopt;
}
