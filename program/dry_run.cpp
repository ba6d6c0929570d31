/*
 * Turns the result of one Updater::DryRun call into zone lines on standard output, complaints on
 * standard error and an exit status. RunDryRun starts the network library, opens a session and
 * hands it to an Updater, whose log entries reach standard error through the front-end during the
 * run. Report then reads the finished result, and the library is stopped last.
 */
#include "program/dry_run.h"

#include <cstdio>
#include <memory>
#include <string>

#include "core/codepage.h"
#include "core/network_library.h"
#include "core/updater.h"
#include "headless/headless_service.h"

namespace {

// The failures on standard error, in the log's own words, as they happen;
// the tick timer is never wanted.
class DryRunFrontEnd final : public NoEvents, public TickTimer {
public:
    void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>&) override
    {
        if (append.entry.level < 2)
            return;
        const Text& line = append.entry.line;
        std::fprintf(stderr, "%s\n", AnsiToUtf8(line.mid(0, line.length() - 2)).c_str());
    }
    void Arm(int) override {}
    void Stop() override {}
};

std::string ZoneLine(const ZonePreview& zone, const Text& address)
{
    std::string line = AnsiToUtf8(zone.zone);
    if (!zone.record)
        return line + " not read\n";
    line += " " + AnsiToUtf8(*zone.record);
    if (zone.wouldChange)
        return line + " would change to " + AnsiToUtf8(address) + "\n";
    return line + " unchanged\n";
}

int Report(const DryRunReport& report)
{
    // The checks go from the earliest obstacle to the latest, and each returns before a zone line
    // is printed; past them the address is known to be there for ZoneLine.
    if (report.configProblem) {
        std::fprintf(stderr, "%s\n", ConfigProblemText(*report.configProblem).c_str());
        return 2;
    }
    if (!report.unusableSettings.empty()) {
        // Each setting has had its entry above, in the log's words.
        std::fputs("corvinet: config.ini cannot be used as it is; nothing was asked\n", stderr);
        return 2;
    }
    if (!report.address) {
        std::fputs("corvinet: no check site gave a usable address\n", stderr);
        return 1;
    }
    if (!report.loggedOn) {
        std::fputs("corvinet: the logon to the service failed\n", stderr);
        return 1;
    }
    int unread = 0;
    for (const ZonePreview& zone : report.zones) {
        std::fputs(ZoneLine(zone, *report.address).c_str(), stdout);
        // With three zones and one lacking a record, all three lines are printed, unread is 1 and
        // the status is 1; with no zones the status stays 0.
        unread += zone.record ? 0 : 1;
    }
    std::fflush(stdout);
    if (report.zones.empty())
        std::fputs("corvinet: config.ini names no zone\n", stderr);
    if (unread > 0) {
        std::fprintf(stderr, "corvinet: %d of %zu zones could not be read\n", unread, report.zones.size());
        return 1;
    }
    return 0;
}

} // namespace

int RunDryRun()
{
    if (!StartNetworkLibrary()) {
        std::fprintf(stderr, "%s\n", NetworkStartProblemText(NetworkStartProblem::LibraryNotStarted));
        return 1;
    }
    int status = 1;
    if (std::unique_ptr<CurlHttpSession> session = CurlHttpSession::Open()) {
        DryRunFrontEnd frontEnd;
        Updater updater(std::move(session), frontEnd, frontEnd);
        status = Report(updater.DryRun());
    } else {
        std::fprintf(stderr, "%s\n", NetworkStartProblemText(NetworkStartProblem::NoSession));
    }
    // The Updater, which was given the session, is gone with its block by now, so it does not
    // outlive the library.
    StopNetworkLibrary();
    return status;
}
