#pragma once
// Changing single values in config.ini's bytes, leaving every other byte as
// it was: for settings written from a command line into a file that may
// have been written by hand.

#include <optional>
#include <string>
#include <vector>

#include "core/setting_assignment.h"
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

enum class ConfigEditStatus {
    Ok,
    NoClosingTag,  // the tag's element in the file has no closing tag
    ReadOtherwise, // the new bytes would read the tag otherwise than asked
};

struct ConfigEdit {
    ConfigEditStatus status = ConfigEditStatus::Ok;
    std::string bytes; // the new file, when Ok
    std::string tag;   // the tag the problem is with
};

// The bytes with every assignment made in turn. Refused as a whole unless
// the result reads back as the old bytes did in every tag not assigned, and
// as assigned in every one that was: a value can neither hide another one
// nor plant one, whatever the file around it holds.
ConfigEdit EditConfig(const std::string& bytes, const std::vector<SettingAssignment>& sets);
