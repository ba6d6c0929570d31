#include "core/config_read_message.h"

#include <cstring>

static_assert(kConfigMaxBytes == 1024 * 1024, "the message names the limit");

std::string ConfigReadMessage(const ConfigRead& read, const std::string& path)
{
    const std::string file = "the settings file " + path;
    switch (read.status) {
    case ConfigReadStatus::Ok: break;
    case ConfigReadStatus::Missing:
        return "corvinet: no settings file at " + path
            + "; make it with corvinet --set TAG=VALUE... (with the same --dir), or save the settings there once "
              "from the window";
    case ConfigReadStatus::Folder: return "corvinet: " + file + " is a folder, not a file";
    case ConfigReadStatus::CannotOpen: return "corvinet: cannot open " + file + ": " + std::strerror(read.error);
    case ConfigReadStatus::NotRegular:
        return "corvinet: " + file + " is not a regular file, but a pipe, a socket or a device";
    case ConfigReadStatus::TooLarge:
        return "corvinet: " + file + " is larger than 1 MiB, the most a settings file may hold";
    case ConfigReadStatus::ReadFailed: return "corvinet: cannot read " + file + ": " + std::strerror(read.error);
    }
    return "corvinet: cannot read " + file;
}
