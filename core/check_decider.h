#pragma once
// When what the network and the router say starts a check: a burst of
// network changes becomes one check once it has settled (or has gone on
// for kSettleCeiling), a router's new announcement one at once; at most one
// such check runs at a time, and whatever arrives, the next starts at least
// kMinGap after the last one ended. Pure: every call is given the time.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "core/router_announcement.h"
#include "core/text.h"
#include "core/watch_types.h"

class CheckDecider {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // A burst of network changes is over once nothing came for this long.
    static constexpr std::chrono::milliseconds kSettle{1000};
    // However long a burst goes on, its check comes this long after its
    // first change: a flapping link does not hide a real change.
    static constexpr std::chrono::seconds kSettleCeiling{10};
    // The least time from the end of one check started by events to the
    // start of the next.
    static constexpr std::chrono::seconds kMinGap{10};

    void NetworkChanged(TimePoint now);
    // An announcement from the router (the sender). False when it says
    // nothing new: NAT-PMP's 0.0.0.0 (no public address to give), the
    // address the check page gave last or an announcement's address a check
    // has followed, or a repeat (the same, its epoch carrying on) of one a
    // check has followed or is following. An announcement counts as followed
    // only once a check after it found an address: repeats of one whose check
    // failed start another check.
    bool RouterAnnounced(TimePoint now, const RouterAnnouncement& announcement, std::uint32_t router);
    // The address the check page gave: an announcement of it is nothing new.
    void AddressChecked(const Text& address);

    // When a check is due, if one is waiting and none runs.
    std::optional<TimePoint> Due() const;
    // The cause of the check due by now, which runs from now until
    // CheckEnded; nothing while none is due.
    std::optional<CheckCause> TakeDue(TimePoint now);
    // The check TakeDue gave is over; found: the check page gave an address.
    void CheckEnded(TimePoint now, bool found);
    bool Checking() const { return m_checking; }
    // Forgets what waits (the watching was switched off); what is known of
    // the addresses, the last check and one still running stays.
    void Drop();

private:
    // The last announcement of a kind and how far a check has followed it.
    struct Heard {
        enum class State { Unchecked, Checking, Followed };
        std::optional<std::uint32_t> address;
        std::uint32_t epoch = 0;
        TimePoint at{};
        State state = State::Unchecked;
    };

    TimePoint Spaced(TimePoint at) const;

    std::optional<TimePoint> m_burstStart;
    std::optional<TimePoint> m_lastNetworkChange;
    std::optional<CheckCause> m_routerSignal;
    TimePoint m_routerSignalAt{};
    bool m_checking = false;
    std::optional<TimePoint> m_lastCheckEnd;
    Text m_checkedAddress;
    std::optional<std::uint32_t> m_followedAddress;
    // By RouterAnnouncement::Kind.
    std::array<std::optional<Heard>, 2> m_heard;
};
