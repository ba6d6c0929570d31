#pragma once
// The address-check page: "<body>", a 20-character label, the address, "</body>".

#include <optional>

#include "core/text.h"

// The address on the page, or nothing when the page holds no usable one:
// either tag missing, a cut-out outside 6 to 19 characters, or one that is
// not a dotted-quad IPv4 address (a captive portal, an error page).
std::optional<Text> CutCheckPageAddress(const Text& page);
