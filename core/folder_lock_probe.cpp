/*
 * Finds which process holds the folder's lock file by looking it up in the kernel's own lists,
 * without trying the lock itself. The open file gives an inode number and a mount id; the mount id
 * is turned into a device through /proc/self/mountinfo, and device and inode together pick the
 * line of /proc/locks that carries the pid. The two lookups work on text handed to them, and both
 * walk it line by line, taking fields off the front in order. An empty result covers a failed step
 * as well as a lock nobody holds.
 */
#include "core/folder_lock_probe.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include "core/file_descriptor.h"
#include "core/running_copy.h"

namespace {

// The next field of line, split at spaces; empty at its end.
std::string_view NextField(std::string_view& line)
{
    // Leading spaces are skipped as a run, so the two spaces after "FLOCK" in a lock line make no
    // empty field.
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    const std::size_t end = line.find(' ');
    const std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

template <typename Number> bool ParseNumber(std::string_view text, Number& number, int base = 10)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    // The whole field has to be the number: "12x" stops before the end and is refused, as is a
    // value too large for Number.
    return error == std::errc() && end == text.data() + text.size();
}

// "MAJOR:MINOR" in the given base.
std::optional<LockDevice> ParseDevice(std::string_view text, int base)
{
    const std::size_t colon = text.find(':');
    LockDevice device;
    if (colon == std::string_view::npos || !ParseNumber(text.substr(0, colon), device.major, base)
        || !ParseNumber(text.substr(colon + 1), device.minor, base))
        return std::nullopt;
    return device;
}

template <typename Each> void ForEachLine(std::string_view text, Each each)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // A true from each ends the walk. A last line without '\n' is still handed over.
        if (each(text.substr(0, end)))
            return;
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

// The whole of a file of /proc, which tells its size only by its end.
std::optional<std::string> ReadProcFile(const char* path)
{
    const FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file.Valid())
        return std::nullopt;
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read drops what was gathered, so a caller never searches half a list.
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace

std::optional<pid_t> FlockHolderIn(std::string_view locks, LockDevice device, std::uint64_t inode)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10953106 0 EOF"; a waiter's
    // line has "->" before its kind.
    std::optional<pid_t> holder;
    ForEachLine(locks, [&](std::string_view line) {
        NextField(line);
        const std::string_view kind = NextField(line);
        // In a waiter's line this field is "->", so only a lock that is held gets past here.
        if (kind != "FLOCK")
            return false;
        NextField(line);
        NextField(line);
        pid_t pid = 0;
        if (!ParseNumber(NextField(line), pid) || pid < 0)
            return false;
        const std::string_view file = NextField(line);
        // The inode follows the last colon: "fe:00:10953106" splits into device "fe:00", in
        // hexadecimal (254:0), and inode 10953106, in decimal.
        const std::size_t lastColon = file.rfind(':');
        std::uint64_t number = 0;
        if (lastColon == std::string_view::npos || !ParseNumber(file.substr(lastColon + 1), number) || number != inode
            || ParseDevice(file.substr(0, lastColon), 16) != device)
            return false;
        holder = pid;
        return true;
    });
    return holder;
}

std::optional<LockDevice> MountDeviceIn(std::string_view mountInfo, std::uint64_t mountId)
{
    // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw"
    std::optional<LockDevice> device;
    ForEachLine(mountInfo, [&](std::string_view line) {
        std::uint64_t id = 0;
        if (!ParseNumber(NextField(line), id) || id != mountId)
            return false;
        NextField(line);
        // The third field is the device, here in decimal: "98:0" is major 98, minor 0. The walk
        // ends at this mount even if the field cannot be parsed, and the result is then empty.
        device = ParseDevice(NextField(line), 10);
        return true;
    });
    return device;
}

std::optional<pid_t> FolderLockHolder()
{
    // Opened as any file in a folder someone else may write: no link
    // followed, no wait on a pipe in its place, a regular file or nothing.
    const FileDescriptor file(::open(kFolderLockFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct statx info {};
    if (!file.Valid() || ::statx(file.Get(), "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &info) != 0
        || !S_ISREG(info.stx_mode))
        return std::nullopt;
    // Only the fallback: on some file systems, btrfs among them, stat reports a device of the
    // subvolume's own, while /proc/locks names that of the mounted file system, as mountinfo does.
    LockDevice device{info.stx_dev_major, info.stx_dev_minor};
    // A kernel that does not report mount ids leaves this bit clear, and stx_mnt_id then means
    // nothing.
    if ((info.stx_mask & STATX_MNT_ID) != 0)
        if (const std::optional<std::string> mountInfo = ReadProcFile("/proc/self/mountinfo"))
            device = MountDeviceIn(*mountInfo, info.stx_mnt_id).value_or(device);
    const std::optional<std::string> locks = ReadProcFile("/proc/locks");
    if (!locks)
        return std::nullopt;
    return FlockHolderIn(*locks, device, info.stx_ino);
}
