#include "core/link_rule.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/folder_owner.h"

namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

enum class WalkEnd {
    File,        // the last name is a file's, maybe still missing
    Folder,      // every name is an existing folder's
    MakeFolders, // every name is a folder's, made when missing
};

// The link in the folder open at folderFd is the writer's own, or root's in a
// folder of root's: the system's own links (/bin, /var/run, a /home moved
// elsewhere). Linux follows a link of a sticky folder's owner as well; here a
// folder's owner is the very user whose links must not lead root, and a link
// of root's that sits in a user's folder was put there for that folder's use,
// not for the writer's.
bool MayFollow(const struct stat& link, int folderFd)
{
    if (link.st_uid == ::geteuid())
        return true;
    struct stat folder {};
    return link.st_uid == 0 && ::fstat(folderFd, &folder) == 0 && folder.st_uid == 0;
}

// The names of path in order, without empty ones and ".".
std::deque<std::string> Names(const std::string& path)
{
    std::deque<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        std::string name = path.substr(at, slash - at);
        if (!name.empty() && name != ".")
            names.push_back(std::move(name));
        at = slash + 1;
    }
    return names;
}

std::string Joined(std::string folder, const std::string& name)
{
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    folder += name;
    return folder;
}

std::string FullPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? Joined(folder, path) : path;
}

// The text of the link open at fd; empty when it cannot be read or is too long.
std::string LinkText(int fd)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target)
        return {};
    return std::string(target, static_cast<std::size_t>(n));
}

FileDescriptor OpenStart(bool absolute)
{
    return FileDescriptor(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

PathLookup Failed(int error)
{
    PathLookup result;
    result.error = error;
    return result;
}

PathLookup Walk(const std::string& path, WalkEnd end)
{
    // As the kernel has it: an empty path names nothing, not the current folder.
    if (path.empty())
        return Failed(ENOENT);
    const bool absolute = path[0] == '/';
    FileDescriptor folder = OpenStart(absolute);
    if (!folder.Valid())
        return Failed(errno);
    // Where the walk is, for naming a refused link.
    std::string walked = absolute ? "/" : "";
    std::deque<std::string> pending = Names(path);
    int hops = 0;
    bool justMade = false;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        const bool last = pending.empty();
        if (name == "..") {
            if (last && end == WalkEnd::File)
                return Failed(EISDIR);
            FileDescriptor up(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up.Valid())
                return Failed(errno);
            folder = std::move(up);
            walked = Joined(walked, name);
            continue;
        }

        FileDescriptor next(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next.Valid()) {
            const int error = errno;
            if (error == ENOENT && last && end == WalkEnd::File) {
                PathLookup place;
                place.folder = std::move(folder);
                place.name = name;
                return place;
            }
            if (error == ENOENT && end == WalkEnd::MakeFolders && !justMade) {
                // A folder another program made meanwhile serves as well.
                if (::mkdirat(folder.Get(), name.c_str(), 0700) != 0) {
                    if (errno != EEXIST)
                        return Failed(errno);
                } else if (const FileDescriptor made(
                               ::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                           made.Valid()) {
                    GiveToFolderOwner(made.Get(), folder.Get());
                }
                justMade = true;
                pending.push_front(name);
                continue;
            }
            return Failed(error);
        }
        justMade = false;
        struct stat info {};
        if (::fstat(next.Get(), &info) != 0)
            return Failed(errno);

        if (S_ISLNK(info.st_mode)) {
            if (!MayFollow(info, folder.Get())) {
                PathLookup refused;
                refused.refusedLink = FullPath(Joined(walked, name));
                return refused;
            }
            if (++hops > kMaxLinkHops)
                return Failed(ELOOP);
            const std::string target = LinkText(next.Get());
            if (target.empty())
                return Failed(ENOENT);
            // The target's names come first, then what followed the link.
            const std::deque<std::string> targetNames = Names(target);
            pending.insert(pending.begin(), targetNames.begin(), targetNames.end());
            if (target[0] == '/') {
                folder = OpenStart(true);
                if (!folder.Valid())
                    return Failed(errno);
                walked.assign(1, '/'); // assign: GCC 12 warns of an overlap in = "/"
            }
            if (pending.empty() && end == WalkEnd::File)
                return Failed(EISDIR);
            continue;
        }

        if (last && end == WalkEnd::File) {
            PathLookup place;
            place.folder = std::move(folder);
            place.name = name;
            return place;
        }
        if (!S_ISDIR(info.st_mode))
            return Failed(ENOTDIR);
        folder = std::move(next);
        walked = Joined(walked, name);
    }
    if (end == WalkEnd::File)
        return Failed(EISDIR);
    PathLookup reached;
    reached.folder = std::move(folder);
    return reached;
}

} // namespace

PathLookup FindWritePlace(const std::string& path) { return Walk(path, WalkEnd::File); }

PathLookup OpenFolder(const std::string& path) { return Walk(path, WalkEnd::Folder); }

PathLookup MakePrivateFolders(const std::string& path) { return Walk(path, WalkEnd::MakeFolders); }

std::string RefusedLinkReason(const std::string& link)
{
    return "the link " + link + " belongs to another user and is not followed";
}
