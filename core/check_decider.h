#pragma once
// When what the network and the router say starts a check: a burst of
// network changes becomes one check once it has settled, a router's new
// address one at once, and whatever arrives, checks started this way come
// at most once per kMinGap. Pure: every call is given the time.

#include <chrono>
#include <cstdint>
#include <optional>

#include "core/text.h"
#include "core/watch_types.h"

class CheckDecider {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A burst of network changes is over once nothing came for this long.
    static constexpr std::chrono::milliseconds kSettle{1000};
    // The least time between two checks started by events.
    static constexpr std::chrono::seconds kMinGap{10};

    void NetworkChanged(TimePoint now);
    // An announcement from the router: address is what NAT-PMP announced,
    // nothing for PCP's ANNOUNCE; router is the sender. False when it says
    // nothing new: the address last known (from the check page or an earlier
    // announcement), or 0.0.0.0 (the router has no public address to give).
    bool RouterAnnounced(TimePoint now, std::optional<std::uint32_t> address, std::uint32_t router);
    // The address the check page gave: an announcement of it is nothing new.
    void AddressChecked(const Text& address);

    // When a check is due, if one is waiting.
    std::optional<TimePoint> Due() const;
    // The cause of the check due by now, which counts as started; nothing
    // while none is due.
    std::optional<CheckCause> TakeDue(TimePoint now);
    // Forgets what waits (the watching was switched off); what is known of
    // the addresses and the last check stays.
    void Drop();

private:
    TimePoint Spaced(TimePoint at) const;

    std::optional<TimePoint> m_lastNetworkChange;
    std::optional<CheckCause> m_routerSignal;
    TimePoint m_routerSignalAt{};
    std::optional<TimePoint> m_lastCheck;
    Text m_checkedAddress;
    std::optional<std::uint32_t> m_announcedAddress;
};
