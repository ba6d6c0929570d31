#pragma once
// Conversions between UTF-8 (pages from the web, the widgets) and
// Windows-1251 (everything the engine keeps).

#include <string>
#include <string_view>

#include "core/text.h"

// Converts a whole UTF-8 byte sequence. Zero bytes pass through; characters
// that Windows-1251 lacks and malformed sequences each become one "?".
Text Utf8ToAnsi(std::string_view utf8);

// Converts Windows-1251 bytes to UTF-8. The one byte the code page leaves
// undefined (0x98) becomes "?".
std::string AnsiToUtf8(const Text& ansi);
