#pragma once
// The operation log's text rules, apart from any widget.

#include <cstdint>
#include <ctime>

#include "core/text.h"

// "MM/DD/YY HH:MM:SS", every field two digits with a leading zero.
Text FormatStamp(const std::tm& at);

// Bytes the log text may hold: the log size in KB, or 1 KB for a size of 0.
std::int64_t LogLimitBytes(int logSizeKb);

// When text is longer than limit, drops whole lines from its start until it
// holds at most keepPercent of the limit, in one batch; the last line always
// stays, and so do the last entryBytes bytes, whatever line ends they hold.
// Otherwise text as it is.
Text DropOldestLines(const Text& text, std::int64_t limit, int keepPercent, std::size_t entryBytes = 0);

// One entry: stamp, " - ", first, blank, second, blank, third, blank, CR LF.
Text FormatLogLine(const Text& stamp, const Text& first, const Text& second, const Text& third);

// The balloon's text: stamp, " - ", first, blank, second.
Text FormatBalloonText(const Text& stamp, const Text& first, const Text& second);
