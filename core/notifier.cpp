/*
 * Turns one log entry into a balloon or nothing, keeping no state between calls and cutting title
 * and text to fixed lengths.
 */
#include "core/notifier.h"

#include <algorithm>
#include <climits>

#include "core/log_format.h"
#include "core/settings.h"

namespace {
constexpr int kBalloonTextMax = 255;
constexpr int kBalloonTitleMax = 63;
} // namespace

std::optional<Balloon> BalloonFor(const LogEntry& entry, int notifySeconds)
{
    if (entry.level < 1 || notifySeconds <= 0)
        return std::nullopt;
    Balloon balloon;
    balloon.title = Text(kProgramTitle).mid(0, kBalloonTitleMax);
    balloon.text = FormatBalloonText(entry.stamp, entry.first, entry.second).mid(0, kBalloonTextMax);
    // Multiplied as long long, since from 2147484 seconds up the milliseconds overflow an int;
    // those are capped at INT_MAX.
    balloon.timeoutMs = static_cast<int>(std::min<long long>(static_cast<long long>(notifySeconds) * 1000, INT_MAX));
    balloon.failure = entry.level >= 2;
    return balloon;
}
