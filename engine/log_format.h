#pragma once
// The operation log's text rules, apart from any widget.

#include <cstdint>
#include <ctime>

#include "engine/text.h"

// "MM/DD/YY HH:MM:SS", every field two digits with a leading zero.
Text FormatStamp(const std::tm& at);

// Bytes the log box may hold before an entry drops its oldest line.
std::int64_t LogLimitBytes(int logSizeKb);

// When text is longer than limit, drops its first line (through the first
// CR LF); only one line, however far over the limit the text is.
Text DropOldestLineIfOver(const Text& text, std::int64_t limit);

// One entry: stamp, " - ", first, blank, second, blank, third, blank, CR LF.
Text FormatLogLine(const Text& stamp, const Text& first, const Text& second, const Text& third);

// The balloon's text: stamp, " - ", first, blank, second.
Text FormatBalloonText(const Text& stamp, const Text& first, const Text& second);

// Rewrites path with text, replacing the old file only once the new one is
// whole on disk. False, with the old file untouched, when that cannot be done.
bool RewriteFileSafely(const char* path, const Text& text);
