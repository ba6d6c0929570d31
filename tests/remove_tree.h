#pragma once
// Removes a test's folder and all in it, links as links, whatever is left.

#include <filesystem>
#include <string>
#include <system_error>

inline void RemoveTree(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
