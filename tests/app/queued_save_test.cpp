// A save the user pressed is carried out whatever runs before it: behind a
// synchronisation that hangs when the program ends, and behind a zone-list
// download, queued or under way, whose names it then writes.

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/codepage.h"
#include "core/config_text.h"
#include "sim/server.h"
#include "tests/app/service_fixture.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

class QueuedSaveTest : public ServiceTest {
protected:
    void Click(const char* id) { dlg->findChild<QPushButton*>(id)->click(); }

    ConfigValues Saved() const { return ParseConfigText(ConfigTextFromFile(ReadWorkFile("config.ini"))); }

    // The form as the user leaves it before pressing "Сохранить и применить".
    void EditForm()
    {
        dlg->m_edtUser->setText("user");
        dlg->m_edtPassword->setText("secret");
        dlg->m_edtPeriod->setText("7");
        dlg->m_edtLogSize->setText("64");
        dlg->m_edtNotify->setText("3");
        dlg->m_lstZones->clear();
        dlg->m_lstZones->addItem("typed.example");
    }
};

TEST_F(QueuedSaveTest, ASaveQueuedBehindOtherWorkIsWrittenWithWhatTheFormShowsWhenItRuns)
{
    service.SetZone("b.example", kStale);
    service.SetZone("a.example", kStale);
    enum class Before { HungSync, QueuedDownload, RunningDownload };
    const struct {
        const char* name;
        Before before;   // what runs when "Сохранить и применить" is pressed
        bool exitAtOnce; // "Выход" right after the save, the synchronisation still hanging
        std::vector<std::string> zones;
    } cases[] = {
        {"behind a hung synchronisation, then Выход", Before::HungSync, true, {"typed.example"}},
        {"behind a zone-list download", Before::QueuedDownload, false, {"a.example", "b.example"}},
        {"behind a zone-list download under way", Before::RunningDownload, false, {"a.example", "b.example"}},
    };
    const auto waitForRequests = [this](std::size_t count) {
        const auto until = SteadyClock::now() + 10s;
        while (server.Requests().size() < count && SteadyClock::now() < until)
            std::this_thread::sleep_for(10ms);
        return server.Requests().size() >= count;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.ClearRequests();
        NewServiceDialog();
        SetZones({"a.example"});
        std::promise<void> gate;
        switch (c.before) {
        case Before::QueuedDownload:
            // Logged on, then the worker held up, as by a slow service.
            dlg->Logon();
            dlg->Worker().Post([future = gate.get_future().share()](Updater&) { future.wait(); });
            Click("1023");
            break;
        case Before::RunningDownload:
            // The list's page is asked for and not yet answered.
            dlg->Logon();
            dlg->FinishPendingWork();
            server.ClearRequests();
            server.SetFault(sim::Fault::Hold, "/zonelist.php");
            Click("1023");
            ASSERT_TRUE(waitForRequests(1)) << "the download never started";
            break;
        case Before::HungSync:
            server.SetFault(sim::Fault::Stall, "/logon.php");
            Click("1009");
            ASSERT_TRUE(waitForRequests(2)) << "the logon never started";
            break;
        }
        EditForm();
        Click("1021");
        if (c.before == Before::RunningDownload)
            server.SetFault(sim::Fault::None);
        if (c.exitAtOnce) {
            const SteadyClock::time_point exitPressed = SteadyClock::now();
            Click("2");
            dlg.reset();
            EXPECT_LT(SteadyClock::now() - exitPressed, 1s) << "from \"Выход\" to the worker joined";
            server.SetFault(sim::Fault::None);
        } else {
            gate.set_value();
            dlg->FinishPendingWork();
        }
        const ConfigValues saved = Saved();
        EXPECT_EQ(saved.user, Text("user"));
        EXPECT_EQ(saved.checkMinutes, 7);
        std::vector<std::string> zones;
        for (const Text& zone : saved.zones)
            zones.push_back(AnsiToUtf8(zone));
        EXPECT_EQ(zones, c.zones);
        if (dlg) {
            // The form shows what was written.
            EXPECT_EQ(ZoneList(), QStringList({"a.example", "b.example"}));
        }
    }
}

} // namespace
