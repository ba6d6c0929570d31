#pragma once
// Which files a process holds open, by its descriptors in /proc.

#include <filesystem>
#include <string>

// Whether process ("self" or a pid) holds a file of that name open.
inline bool HoldsFileOpen(const std::string& process, const std::string& fileName)
{
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + process + "/fd", error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), error);
        if (!error && target.filename() == fileName)
            return true;
    }
    return false;
}
