#pragma once
// The words for a config.ini that cannot be read: for standard error, one
// line that names the file and why; for the window, why alone.

#include <string>

#include "core/config_text.h"

// read.status is anything but Ok; path is the file's full path. No line end.
std::string ConfigReadMessage(const ConfigRead& read, const std::string& path);

// Why a file that is there could not be read, naming it: the message above
// without the program's name. Empty for Missing.
std::string ConfigReadReason(const ConfigRead& read, const std::string& path);
