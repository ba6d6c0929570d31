#pragma once
// Changing single values in config.ini's bytes, leaving every other byte as
// it was: for settings written from a command line into a file that may
// have been written by hand.

#include <optional>
#include <string>
#include <vector>

#include "core/text.h"

// The bytes with the value of the element the reading takes (from the first
// <tag> to the first </tag> after it) replaced; a missing element is added
// as a line of its own at the end, with the file's own line end. Nothing
// when <tag> is there without its closing tag: the reading would not see a
// value written anywhere else.
std::optional<std::string> SetConfigValue(const std::string& bytes, const std::string& tag, const Text& value);

// The bytes with every <zoneN> element (N from 0 to 19), each with its line
// end, removed, and the zones put in as <zone0> ... lines where the first
// element was, or at the end. Nothing when an element has no closing tag.
std::optional<std::string> SetConfigZones(const std::string& bytes, const std::vector<Text>& zones);
