#pragma once
// What a front-end without a window says when config.ini cannot be read: one
// line that names the file and why, for standard error.

#include <string>

#include "core/config_text.h"

// read.status is anything but Ok; path is the file's full path. No line end.
std::string ConfigReadMessage(const ConfigRead& read, const std::string& path);
