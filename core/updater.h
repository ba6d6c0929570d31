#pragma once
// The updater: the engine behind the window and the headless service. It
// owns the applied settings, the addresses, the retry policy, the operation
// log and the HTTP session; it returns the result of each operation and
// reports what happens through UpdaterEvents. Not thread-safe: one thread
// runs its operations, one at a time; only Abort() may come from another.

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config_text.h"
#include "core/http_session.h"
#include "core/operation_log.h"
#include "core/settings.h"
#include "core/sync_retry.h"
#include "core/text.h"
#include "core/updater_events.h"
#include "core/watch_types.h"

// A page as the fetch got it: its text in Windows-1251, or why there is none.
struct Page {
    FetchStatus status = FetchStatus::NotSent;
    Text text;
    // A page came back, whole or broken off (the callers judge its content).
    bool Fetched() const { return status == FetchStatus::Ok || status == FetchStatus::ReadFailed; }
};

// A file the user has to hear about in a message box (or on stderr).
enum class FileError {
    ConfigMissing, // config.ini is missing, or cannot be opened or taken for reading (configRead says which)
    Unknown,       // "An unknown error occurred while accessing %1."
    DiskFull,      // "Disk full while accessing %1."
};
struct FileProblem {
    FileError error;
    std::string path; // the full path
    // Why config.ini could not be read, for a front-end that says it in words.
    std::optional<ConfigRead> configRead = std::nullopt;
};

// The settings config.ini's values put in force: the password opened with
// this user's key, and host settings that name no host refused (the
// defaults serve). Nothing is logged here.
Settings SettingsInForce(const ConfigValues& values);

enum class SyncTrigger { ByHand, ByTick };

struct SyncOutcome {
    enum class Result {
        Complete,    // every zone carries the address, read or confirmed
        Incomplete,  // logged on, but some zone could not be read or updated
        NoAddress,   // no usable external address: nothing was sent
        LogonFailed, // the service refused the logon or could not be reached
    };
    Result result = Result::NoAddress;
    int zonesFailed = 0;
    // The walk ran (the logon succeeded), as the synchronisation's flag says.
    bool LoggedOn() const { return result == Result::Complete || result == Result::Incomplete; }
};

struct TickOutcome {
    bool addressFound = false;
    std::optional<SyncOutcome> sync; // set when the tick synchronised
};

// What a synchronisation would find, zone by zone, without changing a thing.
struct ZonePreview {
    Text zone;
    std::optional<Text> record; // nothing when the zone could not be read
    bool wouldChange = false;   // the record differs from the address found
};
struct DryRunReport {
    std::optional<FileProblem> configProblem; // config.ini could not be read: nothing else was done
    // The tags of settings without which nothing can be asked (a password
    // that cannot be opened, no service site, no check site that can be
    // asked), each said in the log once: nothing else was done.
    std::vector<Text> unusableSettings;
    std::optional<Text> address; // nothing when no check site gave one
    bool loggedOn = false;
    std::vector<ZonePreview> zones; // every zone of config.ini, in its order, once logged on
    // Every step went through and every zone was read.
    bool Complete() const;
};

class Updater {
public:
    Updater(std::unique_ptr<HttpSession> session, UpdaterEvents& events, TickTimer& timer,
            std::shared_ptr<Clock> clock = std::make_shared<SystemClock>());

    // Start-up: the last address seeded so that the first check synchronises,
    // then config.ini read. The problem to show when it could not be read.
    std::optional<FileProblem> Start();

    // Operation log.
    void AddLogEntry(const Text& first, const Text& second, const Text& third, int level);
    OperationLog& Log() { return m_log; }

    // Page fetch.
    Page HttpGet(const Text& address);

    // External address check: the address found, if any.
    std::optional<Text> GetExternalIp();

    // Service web client.
    bool Logon(const Text& user, const Text& password);
    // With the applied account. Nothing is sent while the stored password
    // cannot be opened, and each attempt says so.
    bool Logon();
    std::optional<Text> ReadZoneIp(const Text& zone);
    bool UpdateZoneIp(const Text& zone, const Text& address);
    std::optional<std::vector<Text>> FetchZoneList();

    // Synchronisation and the periodic tick.
    SyncOutcome SyncZones(SyncTrigger trigger = SyncTrigger::ByHand);
    void ReadAllZones();
    TickOutcome PeriodicTick();
    // A check an event started (the network or the router): its cause in
    // the log, then what a tick does after arming the timer: the check and,
    // for a new address, the synchronisation. The periodic timer runs on as
    // it was. Nothing while the settings in force do not watch.
    TickOutcome EventCheck(const CheckCause& cause);
    // A socket of the watch that could not be opened, in the log.
    void SayWatchProblem(const WatchProblem& problem);

    // What a first synchronisation would do: config.ini read, the address
    // checked, the account logged on to and every zone's record read. No
    // update is sent and nothing is written: the entries stay in memory.
    DryRunReport DryRun();

    // config.ini: read into the settings in force, and saved from the
    // settings a form edited (then read back). Each problem to show, in order.
    std::optional<FileProblem> LoadConfig();
    // written, when given, is set once config.ini holds the new values.
    std::vector<FileProblem> SaveConfig(const Settings& edited, bool* written = nullptr);
    // The service's reload: a read that fails keeps the settings and zones in
    // force, one that succeeds synchronises every zone as the first read
    // does. Either way the next tick comes at once.
    std::optional<FileProblem> ReloadConfig();

    // Ends whatever runs as soon as it can: the request in flight is
    // dropped, and nothing more is logged. Safe from any thread, but not
    // from a signal handler: waking the request takes the session's lock.
    void Abort();
    bool Aborted() const { return m_aborted.load(); }

    const Settings& CurrentSettings() const { return m_settings; }
    // Puts settings in force without config.ini, as tests and tools need.
    void ApplySettings(const Settings& settings) { m_settings = settings; }
    void SetClock(std::shared_ptr<Clock> clock);

    // The addresses as the checks left them.
    Text m_strCurrentIp;
    Text m_strLastIp;

private:
    // A check site that gave no usable address, and how.
    struct FailedSite;
    void CheckSiteAnswered(const Text& site, const Text& address, const std::vector<FailedSite>& before);
    void CheckFailed(const FailedSite& last, bool severalSites);
    // Nothing a check finds equals it, so that the next check synchronises.
    void ForgetLastAddress();
    // The check and what its address calls for; a periodic tick counts down
    // the wait of a failed synchronisation, a check an event started does not.
    TickOutcome CheckAndSync(bool periodic);
    void ReportStatus();
    // The status says whether automatic checks run, as the settings now in force have it.
    void ReportWhetherChecksRun();
    // False, with the setting's entry, when there is no service to ask.
    bool ServiceHostSet();
    // The entry for a setting that cannot serve as written.
    void SettingRefused(const Text& tag);
    // The settings in force that would make a dry run's every request
    // pointless, each said in the log once.
    std::vector<Text> SettingsThatCannotServe();

    std::unique_ptr<HttpSession> m_hInternet;
    UpdaterEvents& m_events;
    TickTimer& m_timer;
    std::shared_ptr<Clock> m_clock;
    OperationLog m_log;
    Settings m_settings;
    SyncRetry m_syncRetry;
    RepeatedFailures m_repeatedFailures;
    // The check site could not be reached the last time; its entry is made.
    bool m_checkUnreachable = false;
    // Check sites of the list whose failure is logged while a later one
    // stood in; each is named again only after it has answered once.
    std::set<Text> m_checkSitesDown;
    // The next tick is the first after a configuration read.
    bool m_tickAfterConfigRead = false;
    UpdaterStatus m_status;
    // Entries go to the log text only, not to log.inf.
    bool m_logOffDisk = false;
    std::atomic<bool> m_aborted{false};
};
