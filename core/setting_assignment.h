#pragma once
// One setting as a command line gives it, TAG=VALUE in UTF-8, checked by the
// rules the settings form applies, ready to be written into config.ini.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config_text.h"
#include "core/text.h"

struct SettingAssignment {
    std::string tag;          // config.ini's tag, or kZonesSetting
    std::vector<Text> values; // in Windows-1251: one value, or the zone names
};

struct AssignmentResult {
    std::optional<SettingAssignment> assignment;
    std::string refusal; // when refused: the tag and its rule, in words
};

AssignmentResult TakeSettingAssignment(std::string_view utf8);

// utf8 in Windows-1251, which config.ini holds; nothing when it has a
// character the code page lacks (or is no UTF-8), which would be stored as "?".
std::optional<Text> TextInCodePage(std::string_view utf8);

// The tags TakeSettingAssignment knows, in the order config.ini has them.
const std::vector<std::string>& AssignableSettings();
