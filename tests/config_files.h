#pragma once
// config.ini as the core's and the window's tests both use it.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

// A config.ini with every setting and two zones, as a user's would be.
inline const std::string kKnownFile = "<user>bob</user>\r\n<pwd>plain</pwd>\r\n<check_t>5</check_t>\r\n"
                                      "<notyfy_t>3</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>100</log_size>\r\n"
                                      "<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>";

// The permission bits of a file.
inline mode_t ModeOf(const std::string& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}
