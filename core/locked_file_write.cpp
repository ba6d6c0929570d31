#include "core/locked_file_write.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

namespace {

// Between tries while another writer holds the lock: only then does the
// writer wake at all.
constexpr std::chrono::milliseconds kRetryPause{20};

// Ok when the lock is taken, Busy when it stayed another's for the whole
// wait. Where the folder cannot be locked at all (a folder the writer may
// search but not read, a file system without flock on folders), the write
// goes on unguarded, as every write did before there was a lock.
AtomicWriteStatus LockFolder(int folderFd, FileDescriptor& lock, std::chrono::milliseconds wait)
{
    lock.Reset(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lock.Valid())
        return AtomicWriteStatus::Ok;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0)
            return AtomicWriteStatus::Ok;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            lock.Reset();
            return AtomicWriteStatus::Ok;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            lock.Reset();
            return AtomicWriteStatus::Busy;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetryPause, deadline - now));
    }
}

} // namespace

LockedFileWrite::LockedFileWrite(const std::string& path, std::chrono::milliseconds wait)
    : m_place(FindWritePlace(path))
{
    if (m_place.Reached())
        m_start.status = LockFolder(m_place.folder.Get(), m_lock, wait);
    else
        m_start = UnreachedPlace(m_place);
}

AtomicWriteStatus LockedFileWrite::Replace(std::string_view bytes, mode_t mode) const
{
    if (m_start.status != AtomicWriteStatus::Ok)
        return m_start.status;
    return ReplaceFileIn(m_place.folder.Get(), m_place.name, bytes, mode);
}

AtomicWriteResult ReplaceFileLocked(const std::string& path, std::string_view bytes, mode_t mode)
{
    const LockedFileWrite write(path);
    if (write.Start().status != AtomicWriteStatus::Ok)
        return write.Start();
    return {write.Replace(bytes, mode), {}};
}
