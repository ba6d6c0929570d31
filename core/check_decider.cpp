#include "core/check_decider.h"

#include <algorithm>

#include "core/ipv4.h"

void CheckDecider::NetworkChanged(TimePoint now) { m_lastNetworkChange = now; }

bool CheckDecider::RouterAnnounced(TimePoint now, std::optional<std::uint32_t> address, std::uint32_t router)
{
    if (address) {
        if (*address == 0 || address == m_announcedAddress || DottedQuad(*address) == m_checkedAddress)
            return false;
        // Routers repeat an announcement several times: the repeats are nothing new.
        m_announcedAddress = address;
    }
    m_routerSignal = address ? CheckCause{CheckCause::Kind::RouterSignal, DottedQuad(*address)}
                             : CheckCause{CheckCause::Kind::RouterChange, DottedQuad(router)};
    m_routerSignalAt = now;
    return true;
}

void CheckDecider::AddressChecked(const Text& address) { m_checkedAddress = address; }

CheckDecider::TimePoint CheckDecider::Spaced(TimePoint at) const
{
    return m_lastCheck ? std::max(at, *m_lastCheck + kMinGap) : at;
}

std::optional<CheckDecider::TimePoint> CheckDecider::Due() const
{
    std::optional<TimePoint> due;
    if (m_routerSignal)
        due = Spaced(m_routerSignalAt);
    if (m_lastNetworkChange) {
        const TimePoint settled = Spaced(*m_lastNetworkChange + kSettle);
        due = due ? std::min(*due, settled) : settled;
    }
    return due;
}

std::optional<CheckCause> CheckDecider::TakeDue(TimePoint now)
{
    const std::optional<TimePoint> due = Due();
    if (!due || *due > now)
        return std::nullopt;
    // One check answers everything that waits; the router's word names its cause best.
    CheckCause cause = m_routerSignal.value_or(CheckCause{});
    m_routerSignal.reset();
    m_lastNetworkChange.reset();
    m_lastCheck = now;
    return cause;
}

void CheckDecider::Drop()
{
    m_routerSignal.reset();
    m_lastNetworkChange.reset();
}
