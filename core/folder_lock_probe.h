#pragma once
// Whether a copy holds the working folder's lock, seen from outside: read
// from the kernel's list of the locks held, never by trying the lock, which
// would for that moment make a copy starting in the folder think it busy.

#include <cstdint>
#include <optional>
#include <string_view>
#include <sys/types.h>

// The device a file system shows in the kernel's lists (major, minor).
struct LockDevice {
    unsigned major = 0;
    unsigned minor = 0;
    bool operator==(const LockDevice&) const = default;
};

// The process that holds a flock() lock on the file (device, inode), from
// the text of /proc/locks; 0 for a process out of this one's sight (another
// PID namespace). Nothing when no such lock is held: a process that waits
// for the lock holds none.
std::optional<pid_t> FlockHolderIn(std::string_view locks, LockDevice device, std::uint64_t inode);

// The device of the file system mounted as mountId, from the text of
// /proc/self/mountinfo: the one /proc/locks names, which a file's own stat
// may not (a btrfs subvolume, an overlay).
std::optional<LockDevice> MountDeviceIn(std::string_view mountInfo, std::uint64_t mountId);

// The process holding the lock of the current folder's .corvinet.lock;
// nothing when none holds it, or when there is no such file or no list of
// locks to read.
std::optional<pid_t> FolderLockHolder();
