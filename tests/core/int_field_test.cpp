/*
 * Checks how the text of a number field becomes a status and a value, with one table of texts run
 * through TakeIntField. Where a row has a range, a number beyond it must give OutOfRange and still
 * be reported; without a range any number is Ok. Numbers too large for an int come back as INT_MAX
 * or INT_MIN in both cases. A failing row prints its text and the loop goes on.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/int_field.h"

namespace {

// Both ends belong to the range: 120 passes and 121 does not, 10000 passes and 10001 does not.
constexpr IntFieldRange kPeriod{0, 120};
constexpr IntFieldRange kLogSize{0, 10000};

struct FieldCase {
    std::string text;
    std::optional<IntFieldRange> range;
    IntFieldStatus status;
    int value; // checked for Ok and OutOfRange
};

TEST(TakeIntField, FollowsTheFieldRules)
{
    using S = IntFieldStatus;
    // The rows around the 31st character work by count. "7" and 30 blanks fill all 31, so the "x"
    // is cut off; with 29 blanks the "x" is the 31st and spoils the number. After 30 blanks only
    // the 4 of "42" is left.
    const FieldCase cases[] = {
        {"7", kPeriod, S::Ok, 7},
        {" 7 ", kPeriod, S::Ok, 7},
        {"\t7\t", kPeriod, S::Ok, 7},
        {"+7", kPeriod, S::Ok, 7},
        {"0", kPeriod, S::Ok, 0},
        {"00", kPeriod, S::Ok, 0},
        {"120", kPeriod, S::Ok, 120},
        {"7 min", kPeriod, S::NotAnInteger, 0},
        {"7min", kPeriod, S::NotAnInteger, 0},
        {"1 2", kPeriod, S::NotAnInteger, 0},
        {"+0", kPeriod, S::NotAnInteger, 0},
        {"-0", kPeriod, S::NotAnInteger, 0},
        {"-00", kPeriod, S::NotAnInteger, 0},
        {"", kPeriod, S::NotAnInteger, 0},
        {"   ", kPeriod, S::NotAnInteger, 0},
        {"+", kPeriod, S::NotAnInteger, 0},
        {"- 5", kPeriod, S::NotAnInteger, 0},
        {"0x10", kPeriod, S::NotAnInteger, 0},
        {"\n7", kPeriod, S::NotAnInteger, 0}, // only blanks and tabs are skipped
        {"-5", kPeriod, S::OutOfRange, -5},
        {"121", kPeriod, S::OutOfRange, 121},
        {"150", kPeriod, S::OutOfRange, 150},
        {"99999999999", kPeriod, S::OutOfRange, INT_MAX},
        {"-99999999999", kPeriod, S::OutOfRange, INT_MIN},
        {"0", kLogSize, S::Ok, 0},
        {"10000", kLogSize, S::Ok, 10000},
        {"10001", kLogSize, S::OutOfRange, 10001},
        {"99999999999", std::nullopt, S::Ok, INT_MAX},
        {"-2147483648", std::nullopt, S::Ok, INT_MIN},
        {"-2147483649", std::nullopt, S::Ok, INT_MIN},
        {"2147483648", std::nullopt, S::Ok, INT_MAX},
        {"-5", std::nullopt, S::Ok, -5},
        // Only the first 31 characters count: what lies beyond is never seen.
        {"7" + std::string(30, ' ') + "x", kPeriod, S::Ok, 7},
        {"7" + std::string(29, ' ') + "x", kPeriod, S::NotAnInteger, 0},
        {std::string(30, ' ') + "42", kPeriod, S::Ok, 4},
        {std::string(31, ' ') + "42", kPeriod, S::NotAnInteger, 0},
        {std::string(40, '9'), std::nullopt, S::Ok, INT_MAX},
        // The text ends at a zero character.
        {std::string("7\0x", 3), kPeriod, S::Ok, 7},
        // "7" followed by a Cyrillic letter in Windows-1251.
        {"7\xEC", kPeriod, S::NotAnInteger, 0},
    };
    for (const auto& c : cases) {
        const IntFieldResult got = TakeIntField(c.text, c.range);
        EXPECT_EQ(got.status, c.status) << '"' << c.text << '"';
        if (c.status != IntFieldStatus::NotAnInteger) {
            EXPECT_EQ(got.value, c.value) << '"' << c.text << '"';
        }
    }
}

} // namespace
