#pragma once
// The updater: the engine behind the window and the headless service. It
// owns the applied settings, the addresses, the retry policy, the operation
// log and the HTTP session; it returns the result of each operation and
// reports what happens through UpdaterEvents. Not thread-safe: one thread
// runs its operations, one at a time; only Abort() may come from another.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/http_session.h"
#include "core/operation_log.h"
#include "core/settings.h"
#include "core/sync_retry.h"
#include "core/text.h"
#include "core/updater_events.h"

// A page as the fetch got it: its text in Windows-1251, or why there is none.
struct Page {
    FetchStatus status = FetchStatus::NotSent;
    Text text;
    // A page came back, whole or broken off (the callers judge its content).
    bool Fetched() const { return status == FetchStatus::Ok || status == FetchStatus::ReadFailed; }
};

// A file the user has to hear about in a message box (or on stderr).
enum class FileError {
    ConfigMissing, // config.ini cannot be opened for reading
    Unknown,       // "An unknown error occurred while accessing %1."
    DiskFull,      // "Disk full while accessing %1."
};
struct FileProblem {
    FileError error;
    std::string path; // the full path
};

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
    // With the applied account; nothing is sent while the stored password
    // cannot be opened (the configuration read said so).
    bool Logon() { return !m_settings.unopenedPassword && Logon(m_settings.user, m_settings.password); }
    std::optional<Text> ReadZoneIp(const Text& zone);
    bool UpdateZoneIp(const Text& zone, const Text& address);
    std::optional<std::vector<Text>> FetchZoneList();

    // Synchronisation and the periodic tick.
    SyncOutcome SyncZones(SyncTrigger trigger = SyncTrigger::ByHand);
    void ReadAllZones();
    TickOutcome PeriodicTick();

    // config.ini: read into the settings in force, and saved from the
    // settings a form edited (then read back). Each problem to show, in order.
    std::optional<FileProblem> LoadConfig();
    // written, when given, is set once config.ini holds the new values.
    std::vector<FileProblem> SaveConfig(const Settings& edited, bool* written = nullptr);

    // Ends whatever runs as soon as it can: the request in flight is
    // dropped, and nothing more is logged. Safe from any thread, and from a
    // signal handler: it only sets flags.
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
    void ReportStatus();
    // False, with the setting's entry, when there is no service to ask.
    bool ServiceHostSet();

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
    // The next tick is the first after a configuration read.
    bool m_tickAfterConfigRead = false;
    UpdaterStatus m_status;
    std::atomic<bool> m_aborted{false};
};
