#pragma once
// How the updater tells a front-end what happens. Every call comes on the
// thread the updater runs on, in the order things happened; a front-end
// decides where each shows (log box, balloon, standard output, tooltip).

#include <ctime>
#include <optional>
#include <vector>

#include "core/operation_log.h"
#include "core/settings.h"
#include "core/text.h"

// A balloon the notifier asks for: shown only while the window is in the tray.
struct Balloon {
    Text title;
    Text text;
    int timeoutMs = 0;
    bool failure = false; // for an entry of level 2
};

// How things stand, for a tooltip or a status line.
struct UpdaterStatus {
    Text address;                     // the last address a check found; empty before
    Text addressSite;                 // the check site that answered with it
    std::optional<std::tm> checkedAt; // when the last check found it
    bool checkFailed = false;         // the latest check found no address
    bool checkUnreachable = false;    // ... because its page could not be fetched
    Text checkHost;                   // the check site the latest check asked last
    int zonesFailed = 0;              // zones the latest synchronisation left out of line
    bool synced = false;              // a synchronisation brought every zone in line
    bool logonFailed = false;         // the latest synchronisation could not log on
    bool checksOff = false;           // the settings read last have check_t 0: no automatic checks
};

class UpdaterEvents {
public:
    virtual ~UpdaterEvents() = default;
    // An entry was added to the log; balloon is set when it deserves one.
    virtual void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>& balloon) = 0;
    // The account's zone names, read from the service, for the zone list.
    virtual void ZoneListRead(const std::vector<Text>& names) = 0;
    // A configuration read put these settings in force.
    virtual void SettingsLoaded(const Settings& settings) = 0;
    virtual void StatusChanged(const UpdaterStatus& status) = 0;
};

// The one timer that drives the periodic tick. The updater arms it; the
// front-end calls Updater::OnTimer when it runs out.
class TickTimer {
public:
    virtual ~TickTimer() = default;
    virtual void Arm(int milliseconds) = 0;
    virtual void Stop() = 0;
};

// Events nobody listens to, and a timer that never runs out.
class NoEvents : public UpdaterEvents {
public:
    void LogEntryAdded(const LogAppend&, const std::optional<Balloon>&) override {}
    void ZoneListRead(const std::vector<Text>&) override {}
    void SettingsLoaded(const Settings&) override {}
    void StatusChanged(const UpdaterStatus&) override {}
};
