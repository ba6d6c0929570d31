#pragma once
// A dialog whose updater talks to both simulated sites on one loopback server.

#include <cstdint>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "sim/check_site.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "support.h"
#include "tests/sim_helpers.h"

class ServiceTest : public DialogTest {
protected:
    static constexpr const char* kAddress = "203.0.113.7";
    static constexpr const char* kStale = "192.0.2.1";

    void SetUp() override
    {
        DialogTest::SetUp();
        check.Install(server);
        service.Install(server);
        server.Start();
        NewServiceDialog();
    }

    // A fresh dialog on the test's limits, working with both simulated sites.
    void NewServiceDialog()
    {
        auto session = CurlHttpSession::Open(TestLimits());
        ASSERT_NE(session, nullptr);
        NewDialog(std::move(session));
        Apply([this](Settings& settings) {
            settings.checkHost = server.HostPort();
            settings.serviceHost = server.HostPort();
            settings.user = "user";
            settings.password = "secret";
            // Room for every entry of a test: the 1 KB default would drop the first ones.
            settings.logSizeKb = 64;
        });
    }

    void SetZones(std::initializer_list<const char*> zones)
    {
        Apply([&zones](Settings& settings) { settings.zones.assign(zones.begin(), zones.end()); });
    }

    std::vector<std::string> RequestLines() const { return RequestLinesOf(server); }

    // The log's entries in UTF-8, without the time stamp and the line end,
    // once everything queued has run.
    std::vector<std::string> Entries() const
    {
        dlg->FinishPendingWork();
        return EntriesOf(AnsiToUtf8(dlg->LogText()));
    }

    void ClearLogAndRequests()
    {
        dlg->FinishPendingWork();
        dlg->Worker().Run([](Updater& updater) { updater.Log().ReplaceText(Text(), UINT64_MAX); });
        server.ClearRequests();
    }

    sim::SimServer server;
    sim::CheckSite check{kAddress};
    sim::ServiceSite service{"user", "secret"};
};
