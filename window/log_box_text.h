#pragma once
// The log's text as the log box shows it.

#include <QString>

#include "core/text.h"

// Windows-1251 log text for the box: every character converted, and each
// CR LF a single line break, as the box keeps line ends.
QString LogTextForBox(const Text& text);
