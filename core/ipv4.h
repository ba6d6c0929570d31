#pragma once

#include "core/text.h"

// True when text is exactly four decimal numbers of 0 to 255 joined by dots,
// each of one to three digits, with nothing before, between or after.
bool IsDottedQuad(const Text& text);
