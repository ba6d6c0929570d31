// The updater's start, its log entries and its page fetch.

#include "core/updater.h"

#include "core/codepage.h"
#include "core/notifier.h"

Updater::Updater(std::unique_ptr<HttpSession> session, UpdaterEvents& events, TickTimer& timer,
                 std::shared_ptr<Clock> clock)
    : m_hInternet(std::move(session)), m_events(events), m_timer(timer), m_clock(clock), m_log(std::move(clock))
{
}

void Updater::SetClock(std::shared_ptr<Clock> clock)
{
    m_clock = clock;
    m_log.SetClock(std::move(clock));
}

std::optional<FileProblem> Updater::Start()
{
    ForgetLastAddress();
    return LoadConfig();
}

void Updater::ForgetLastAddress() { m_strLastIp = "qwe"; }

void Updater::AddLogEntry(const Text& first, const Text& second, const Text& third, int level)
{
    level = m_repeatedFailures.EntryLevel(first + " " + second + " " + third, level);
    // A log size of 0 keeps the text in memory and leaves log.inf alone.
    const int logSizeKb = m_logOffDisk ? 0 : m_settings.logSizeKb;
    const std::optional<LogAppend> added = m_log.Add(first, second, third, level, logSizeKb);
    if (added)
        m_events.LogEntryAdded(*added, BalloonFor(added->entry, m_settings.notifySeconds));
}

void Updater::Abort()
{
    m_aborted.store(true);
    m_log.Close();
    if (m_hInternet)
        m_hInternet->Abort();
}

Page Updater::HttpGet(const Text& address)
{
    // Everything before the first "/" is the host, the rest the object path;
    // a scheme in front ("https://") goes with the host.
    const int scheme = address.find("://", 0);
    const int hostStart = scheme >= 0 && address.mid(0, scheme).find("/", 0) < 0 ? scheme + 3 : 0;
    const int slash = address.find("/", hostStart);
    const Text host = slash < 0 ? Text() : address.mid(0, slash);
    const Text path = slash < 0 ? address : address.mid(slash, address.length());

    Page page;
    if (!m_hInternet) {
        page.status = FetchStatus::NoConnection;
        return page;
    }
    FetchResult result = m_hInternet->Get(host.bytes(), path.bytes());
    page.status = result.status;
    if (page.Fetched()) {
        // Converted as a whole, so a character split between reads stays whole.
        page.text = Utf8ToAnsi(result.body);
    } else if (result.status == FetchStatus::RequestNotFormed) {
        AddLogEntry(Ansi("Оштибка соединения с"), host, "", 2);
    }
    return page;
}

void Updater::ReportStatus() { m_events.StatusChanged(m_status); }
