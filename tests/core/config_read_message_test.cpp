// The words a front-end without a window finds for a config.ini it cannot read.

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "core/config_read_message.h"

namespace {

TEST(ConfigReadMessage, EachReasonHasItsOwnWordsAndNamesTheFile)
{
    const std::string path = "/srv/dns/config.ini";
    struct Case {
        ConfigRead read;
        std::string says;
    };
    const Case cases[] = {
        {{ConfigReadStatus::Missing, ENOENT}, "corvinet --set TAG=VALUE"},
        {{ConfigReadStatus::Folder, 0}, "is a folder"},
        {{ConfigReadStatus::CannotOpen, EACCES}, ": Permission denied"},
        {{ConfigReadStatus::NotRegular, 0}, "not a regular file"},
        {{ConfigReadStatus::TooLarge, 0}, "larger than 1 MiB"},
        {{ConfigReadStatus::ReadFailed, EIO}, ": Input/output error"},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        const std::string message = ConfigReadMessage(c.read, path);
        SCOPED_TRACE(message);
        EXPECT_EQ(message.rfind("corvinet: ", 0), 0u);
        EXPECT_NE(message.find(" " + path), std::string::npos);
        EXPECT_NE(message.find(c.says), std::string::npos);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_TRUE(seen.insert(message).second) << "said for another reason too";
    }
}

} // namespace
