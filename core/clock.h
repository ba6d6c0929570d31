#pragma once
// The wall clock behind log time stamps, replaceable so that tests can
// stamp entries at a time of their choosing.

#include <ctime>
#include <memory>

class Clock {
public:
    virtual ~Clock() = default;
    // The current local time, broken down.
    virtual std::tm LocalNow() const = 0;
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

private:
    std::tm m_at;
};
