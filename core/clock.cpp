/*
 * Breaks down the wall clock's time with localtime_r, avoiding localtime's shared buffer.
 */
#include "core/clock.h"

std::tm SystemClock::LocalNow() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
