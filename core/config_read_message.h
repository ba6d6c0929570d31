#pragma once
// The words for a config.ini that cannot be read: for standard error, one
// line that names the file and why; for the window's box, in Russian, why
// and what to do about it.

#include <string>

#include "core/config_text.h"

// read.status is anything but Ok; path is the file's full path. No line end.
std::string ConfigReadMessage(const ConfigRead& read, const std::string& path);

// The same for the window's box, in Russian and UTF-8: the file and why, on
// one line ("/home/me/config.ini: это папка, а не файл."), then after an
// empty line what the user can do. Empty for Missing, which the box says
// in words of its own.
std::string ConfigReadReasonInRussian(const ConfigRead& read, const std::string& path);
