#pragma once
// Taking the number a user typed into one numeric field of the settings form.

#include <optional>
#include <string_view>

struct IntFieldRange {
    int low;
    int high;
};

enum class IntFieldStatus {
    Ok,
    NotAnInteger, // "Please enter an integer."
    OutOfRange,   // "Please enter an integer between %1 and %2."
};

struct IntFieldResult {
    IntFieldStatus status = IntFieldStatus::NotAnInteger;
    int value = 0; // the number read; set for Ok and OutOfRange
};

// text is the field's text in Windows-1251. Only its first 31 characters
// count. Blanks and tabs may surround an optionally signed decimal number;
// a number beyond the 32-bit bounds becomes the nearer bound. A zero written
// with a sign is refused, as the dialogs of old did.
IntFieldResult TakeIntField(std::string_view text, std::optional<IntFieldRange> range);
