#include "core/config_read_message.h"

#include <cstring>

static_assert(kConfigMaxBytes == 1024 * 1024, "the message names the limit");

std::string ConfigReadReason(const ConfigRead& read, const std::string& path)
{
    const std::string file = "the settings file " + path;
    switch (read.status) {
    case ConfigReadStatus::Ok: break;
    case ConfigReadStatus::Missing: return {};
    case ConfigReadStatus::Folder: return file + " is a folder, not a file";
    case ConfigReadStatus::CannotOpen: return "cannot open " + file + ": " + std::strerror(read.error);
    case ConfigReadStatus::NotRegular: return file + " is not a regular file, but a pipe, a socket or a device";
    case ConfigReadStatus::TooLarge: return file + " is larger than 1 MiB, the most a settings file may hold";
    case ConfigReadStatus::ReadFailed: return "cannot read " + file + ": " + std::strerror(read.error);
    }
    return "cannot read " + file;
}

std::string ConfigReadMessage(const ConfigRead& read, const std::string& path)
{
    if (read.status == ConfigReadStatus::Missing)
        return "corvinet: no settings file at " + path
            + "; make it with corvinet --set TAG=VALUE... (with the same --dir), or save the settings there once "
              "from the window";
    return "corvinet: " + ConfigReadReason(read, path);
}
