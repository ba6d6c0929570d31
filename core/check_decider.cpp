/*
 * Decides when an address check is due, from network changes and router announcements, and leaves
 * running it to the caller, who also supplies the time. Events only record state; Due computes the
 * earliest moment, TakeDue hands out one check with its cause, and CheckEnded must follow before
 * another can become due. The last announcement of each kind is remembered with how far its check
 * has got, so that repeats already dealt with start nothing.
 */
#include "core/check_decider.h"

#include <algorithm>
#include <utility>

#include "core/ipv4.h"

void CheckDecider::NetworkChanged(TimePoint now)
{
    // Only the first change of a burst sets the start, which the settling ceiling counts from.
    if (!m_burstStart)
        m_burstStart = now;
    m_lastNetworkChange = now;
}

bool CheckDecider::RouterAnnounced(TimePoint now, const RouterAnnouncement& announcement, std::uint32_t router)
{
    std::optional<Heard>& last = m_heard[static_cast<std::size_t>(announcement.kind)];
    // Routers send each announcement several times over a minute or two,
    // the epoch counting on; one that restarted starts its epoch anew.
    const bool repeat = last && last->address == announcement.address
        && EpochContinues(last->epoch, std::chrono::duration_cast<std::chrono::milliseconds>(now - last->at),
                          announcement.epochSeconds);
    // A repeat inherits the state, so one whose check failed is still Unchecked and can raise a
    // signal again.
    const Heard::State state = repeat ? last->state : Heard::State::Unchecked;
    last = Heard{announcement.address, announcement.epochSeconds, now, state};

    if (state != Heard::State::Unchecked)
        return false;
    if (const std::optional<std::uint32_t> address = announcement.address) {
        // An announcement without an address skips this test, as there is nothing to compare.
        if (*address == 0 || address == m_followedAddress || DottedQuad(*address) == m_checkedAddress)
            return false;
    }
    m_routerSignal = announcement.address
        ? CheckCause{CheckCause::Kind::RouterSignal, DottedQuad(*announcement.address)}
        : CheckCause{CheckCause::Kind::RouterChange, DottedQuad(router)};
    m_routerSignalAt = now;
    return true;
}

void CheckDecider::AddressChecked(const Text& address) { m_checkedAddress = address; }

CheckDecider::TimePoint CheckDecider::Spaced(TimePoint at) const
{
    return m_lastCheckEnd ? std::max(at, *m_lastCheckEnd + kMinGap) : at;
}

std::optional<CheckDecider::TimePoint> CheckDecider::Due() const
{
    if (m_checking)
        return std::nullopt;
    std::optional<TimePoint> due;
    if (m_routerSignal)
        due = Spaced(m_routerSignalAt);
    if (m_lastNetworkChange) {
        // Each further change pushes the check back to kSettle after it, but never beyond
        // kSettleCeiling after the burst's first; the gap since the last check is applied on top.
        const TimePoint settled = Spaced(std::min(*m_lastNetworkChange + kSettle, *m_burstStart + kSettleCeiling));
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
    m_burstStart.reset();
    // Only what was heard before the check starts is marked; a new announcement during it stays
    // Unchecked, and CheckEnded passes it over.
    for (std::optional<Heard>& heard : m_heard) {
        if (heard && heard->state == Heard::State::Unchecked)
            heard->state = Heard::State::Checking;
    }
    m_checking = true;
    return cause;
}

void CheckDecider::CheckEnded(TimePoint now, bool found)
{
    // Without a check under way the call is ignored, so it cannot move the start of the minimum
    // gap.
    if (!std::exchange(m_checking, false))
        return;
    m_lastCheckEnd = now;
    for (std::optional<Heard>& heard : m_heard) {
        if (!heard || heard->state != Heard::State::Checking)
            continue;
        heard->state = found ? Heard::State::Followed : Heard::State::Unchecked;
        if (found && heard->address)
            m_followedAddress = heard->address;
    }
}

// Forgets what waits, but not a check under way, the last check's end or the announcements heard.
void CheckDecider::Drop()
{
    m_routerSignal.reset();
    m_lastNetworkChange.reset();
    m_burstStart.reset();
}
