#pragma once
// File operations that fail one chosen step once, with a chosen errno, while
// every other call goes to the system.

#include <cerrno>
#include <string>

#include "core/atomic_file.h"

enum class FileStep { Open, Write, Fsync, Close, Rename };

inline const char* StepName(FileStep step)
{
    switch (step) {
    case FileStep::Open: return "open";
    case FileStep::Write: return "write";
    case FileStep::Fsync: return "fsync";
    case FileStep::Close: return "close";
    case FileStep::Rename: return "rename";
    }
    return "?";
}

class FailingFileOps : public FileOps {
public:
    // onlyPathsEndingIn: the open fails only for such paths (e.g. ".tmp").
    FailingFileOps(FileStep step, int error, std::string onlyPathsEndingIn = {})
        : m_step(step), m_error(error), m_suffix(std::move(onlyPathsEndingIn))
    {
    }

    int Open(int folderFd, const char* path, int flags, mode_t mode) override
    {
        const std::string name(path);
        const bool matches = name.size() >= m_suffix.size()
            && name.compare(name.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0;
        return Fails(FileStep::Open) && matches ? Fail() : FileOps::Open(folderFd, path, flags, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override
    {
        // An error of 0 stands for a write that takes no byte.
        if (Fails(FileStep::Write))
            return m_error == 0 ? 0 : Fail();
        return FileOps::Write(fd, data, size);
    }
    int Fsync(int fd) override { return Fails(FileStep::Fsync) ? Fail() : FileOps::Fsync(fd); }
    int Close(int fd) override
    {
        // The descriptor is gone either way, as with a real failing close.
        const int result = FileOps::Close(fd);
        return Fails(FileStep::Close) ? Fail() : result;
    }
    int Rename(int folderFd, const char* from, const char* to) override
    {
        return Fails(FileStep::Rename) ? Fail() : FileOps::Rename(folderFd, from, to);
    }

    int failures = 0;

private:
    bool Fails(FileStep step) const { return step == m_step && failures == 0; }
    int Fail()
    {
        ++failures;
        errno = m_error;
        return -1;
    }

    FileStep m_step;
    int m_error;
    std::string m_suffix;
};

// In use for the life of the object.
struct ScopedFailingFileOps {
    template <typename... Args> explicit ScopedFailingFileOps(Args&&... args) : ops(std::forward<Args>(args)...)
    {
        SetFileOps(&ops);
    }
    ~ScopedFailingFileOps() { SetFileOps(nullptr); }
    ScopedFailingFileOps(const ScopedFailingFileOps&) = delete;
    ScopedFailingFileOps& operator=(const ScopedFailingFileOps&) = delete;

    FailingFileOps ops;
};
