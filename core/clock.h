#pragma once
// The clocks the core reads: the wall clock behind log time stamps, and the
// monotonic one that spaces out what events start. Replaceable, so that
// tests can stamp entries and step time at moments of their choosing.

#include <chrono>
#include <ctime>
#include <memory>

class Clock {
public:
    using Monotonic = std::chrono::steady_clock;

    virtual ~Clock() = default;
    // The current local time, broken down.
    virtual std::tm LocalNow() const = 0;
    // A time that only ever moves forward, whatever the wall clock does.
    virtual Monotonic::time_point MonotonicNow() const { return Monotonic::now(); }
};

class SystemClock final : public Clock {
public:
    std::tm LocalNow() const override;
};

// A clock that always reads the time it was set to.
class FixedClock final : public Clock {
public:
    explicit FixedClock(const std::tm& at) : m_at(at) {}
    void Set(const std::tm& at) { m_at = at; }
    std::tm LocalNow() const override { return m_at; }

    void SetMonotonic(Monotonic::time_point at) { m_monotonic = at; }
    void Advance(Monotonic::duration by) { m_monotonic += by; }
    Monotonic::time_point MonotonicNow() const override { return m_monotonic; }

private:
    std::tm m_at;
    Monotonic::time_point m_monotonic{};
};
