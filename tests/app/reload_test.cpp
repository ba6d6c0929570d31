// A --set or --set-password in the window's folder while it runs: the window
// reads config.ini again by itself, as a reload does, and its form shows
// what was written, except where the user typed something not yet saved.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/config_text.h"
#include "tests/app/service_fixture.h"
#include "window/control_requests.h"

namespace {

const char* const kKeptEntry = "Файл конфигураций изменен, правки в окне не сохранены";

class ReloadTest : public ServiceTest {
protected:
    // The real program's --set in the window's folder; the window answers it
    // on this thread meanwhile.
    void RunSet(const QStringList& settings)
    {
        QProcess set;
        set.setWorkingDirectory(WorkDir());
        set.start(QStringLiteral(CORVINET_PROGRAM), QStringList{"--set"} + settings);
        ASSERT_TRUE(set.waitForStarted());
        ProcessEventsUntil([&set] { return set.state() == QProcess::NotRunning; });
        ASSERT_EQ(set.state(), QProcess::NotRunning) << "the window did not answer";
        EXPECT_EQ(set.exitCode(), 0);
        EXPECT_EQ(set.readAllStandardError().toStdString(), "");
        dlg->FinishPendingWork();
    }
    long KeptEntries() const
    {
        const std::vector<std::string> entries = Entries();
        return std::count_if(entries.begin(), entries.end(),
                             [](const std::string& entry) { return entry.find(kKeptEntry) != std::string::npos; });
    }
};

TEST_F(ReloadTest, ASetReachesTheWindowWhoseFormKeepsOnlyWhatTheUserTypedAndDidNotSave)
{
    const std::string hosts = "<check_host>" + server.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort()
        + "</service_host>";
    const std::string file
        = "<user>bob</user>\r\n<pwd>secret</pwd>\r\n<check_t>10</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n"
          "<hide>0</hide>\r\n<log_size>64</log_size>\r\n<zone0>a.example</zone0>\r\n"
        + hosts;
    ASSERT_TRUE(ListenForControlRequests(dlg.get(), WindowRequests(*dlg))->Listening());

    struct Case {
        const char* name;
        std::function<void()> edit; // what the user does in the form first, without saving
        QStringList set;
        QString user, period, notify;
        QStringList zones;
        bool hidden;
        bool kept; // the log says the form kept unsaved edits
    };
    const Case cases[] = {
        {"nothing typed",
         [] {},
         {"user=carol", "check_t=9", "zones=b.example,a.example"},
         "carol",
         "9",
         "5",
         {"a.example", "b.example"},
         false,
         false},
        {"the account typed",
         [this] { dlg->m_edtUser->setText("dave"); },
         {"user=erin", "check_t=11", "hide=1"},
         "dave",
         "11",
         "5",
         {"a.example"},
         true,
         true},
        {"a zone deleted",
         [this] {
             dlg->m_lstZones->setCurrentRow(0);
             dlg->m_lstZones->item(0)->setSelected(true);
             dlg->OnDeleteZone();
         },
         {"notyfy_t=7", "zones=a.example,c.example"},
         "bob",
         "10",
         "7",
         {},
         false,
         true},
        {"typed as the file now has it",
         [this] { dlg->m_edtPeriod->setText("12"); },
         {"check_t=12"},
         "bob",
         "12",
         "5",
         {"a.example"},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadConfigFile(file);
        ClearLogAndRequests();
        c.edit();
        RunSet(c.set);
        EXPECT_EQ(dlg->m_edtUser->text(), c.user);
        EXPECT_EQ(dlg->m_edtPeriod->text(), c.period);
        EXPECT_EQ(dlg->m_edtNotify->text(), c.notify);
        EXPECT_EQ(dlg->m_edtPassword->text(), "secret");
        EXPECT_EQ(ZoneList(), c.zones);
        EXPECT_EQ(dlg->m_chkHide->isChecked(), c.hidden);
        EXPECT_EQ(KeptEntries(), c.kept ? 1 : 0);

        // A save then writes the form as it shows: the user's edits and the
        // new values of every other field.
        dlg->SaveConfig();
        dlg->FinishPendingWork();
        std::string saved;
        ASSERT_EQ(ReadConfigFile("config.ini", saved).status, ConfigReadStatus::Ok);
        const ConfigValues values = ParseConfigText(ConfigTextFromFile(saved));
        EXPECT_EQ(AnsiToUtf8(values.user), c.user.toStdString());
        EXPECT_EQ(values.checkMinutes, c.period.toInt());
        EXPECT_EQ(values.notifySeconds, c.notify.toInt());
        EXPECT_EQ(values.hide, c.hidden ? 1 : 0);
        QStringList zones;
        for (const Text& zone : values.zones)
            zones << QString::fromStdString(AnsiToUtf8(zone));
        EXPECT_EQ(zones, c.zones);
    }
}

} // namespace
