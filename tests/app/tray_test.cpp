// The tray icon: closing puts the window away, a double click brings it back,
// balloons only while it is away; and a desktop without a notification area.

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/control_address.h"
#include "tests/app/fake_tray.h"
#include "tests/app/support.h"
#include "window/control_requests.h"
#include "window/qt_tray_icon.h"

namespace {

class TrayTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        InstallTray(true);
        dlg->show();
    }

    void InstallTray(bool available)
    {
        auto tray = std::make_unique<FakeTray>(available);
        m_tray = tray.get();
        dlg->SetTray(std::move(tray));
    }

    bool InTrayState() const { return !dlg->isVisible() && m_tray->IsShown() && dlg->m_bInTray; }
    bool ShownState() const { return dlg->isVisible() && !dlg->isMinimized() && !m_tray->IsShown() && !dlg->m_bInTray; }

    // What a taskbar does when the user clicks the window's entry, a moment
    // after the window went there: shown and made the active window, taking
    // over from the one the user was in.
    void RestoreFromTaskbar()
    {
        m_clock->Advance(std::chrono::seconds(2));
        QWidget elsewhere;
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        dlg->showNormal();
        dlg->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    }

    // Puts the hide switch into the form's settings, as a configuration read does.
    void LoadHideSwitch(int hide)
    {
        LoadConfigFile("<hide>" + std::to_string(hide) + "</hide>");
        dlg->KillTimer1();
    }

    int LogLines() const
    {
        dlg->FinishPendingWork();
        const std::string log = AnsiToUtf8(dlg->LogText());
        int lines = 0;
        for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2))
            ++lines;
        return lines;
    }

    FakeTray* m_tray = nullptr;
};

TEST_F(TrayTest, ClosingHidesIntoTheTrayAndTheProgramRunsOn)
{
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    dlg->SetTimer1(60000);

    EXPECT_FALSE(dlg->close()) << "the close is refused";

    EXPECT_TRUE(InTrayState());
    EXPECT_EQ(m_tray->tip, "Dynamic Corvinet");
    EXPECT_EQ(m_tray->adds, 1);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg->Timer1().isActive()) << "the tick goes on in the tray";
}

TEST_F(TrayTest, OnlyALeftDoubleClickBringsTheWindowBack)
{
    dlg->close();
    for (const int message : {TrayIcon::kLeftButtonUp, TrayIcon::kRightButtonUp, TrayIcon::kRightButtonDoubleClick,
                              TrayIcon::kMiddleButtonUp, 0x0201 /* left button down */}) {
        m_tray->Click(message);
        EXPECT_TRUE(InTrayState()) << std::hex << message;
    }
    EXPECT_EQ(m_tray->removes, 0);

    m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
    EXPECT_TRUE(ShownState());
    EXPECT_EQ(m_tray->removes, 1);

    // And away again, as often as the user likes.
    dlg->close();
    EXPECT_TRUE(InTrayState());
    m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
    EXPECT_TRUE(ShownState());
}

// Which entries deserve a balloon, for how long and with what text is the
// core's (Notifier, UpdaterLogTest); the window shows the balloon it is given,
// as it is, and only while it is in the tray.
TEST_F(TrayTest, BalloonsOnlyInTheTrayAsTheyAreGiven)
{
    const std::string stamp = "03/15/12 09:05:07 - ";
    const std::string longFirst(400, 'z');
    const struct {
        const char* name;
        bool inTray;
        int seconds;
        int level;
        std::string first;
        std::string shown; // the balloon's text, empty for no balloon
    } cases[] = {
        {"on the desktop", false, 5, 2, "Обновление", ""},
        // The third part stays out.
        {"a progress entry", true, 5, 1, "Обновление", stamp + "Обновление a.ru"},
        {"a failure for a second", true, 1, 2, "Обновление", stamp + "Обновление a.ru"},
        {"an entry for the record only", true, 5, 0, "Обновление", ""},
        {"balloons off", true, 0, 2, "Обновление", ""},
        {"a text cut at 255 characters", true, 3, 1, longFirst, (stamp + longFirst).substr(0, 255)},
        {"back on the desktop", false, 5, 2, "Обновление", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inTray)
            dlg->HideToTray();
        const int seconds = c.seconds;
        Apply([seconds](Settings& settings) { settings.notifySeconds = seconds; });
        m_tray->balloons.clear();
        dlg->AddLogEntry(Ansi(c.first), "a.ru", Ansi("запущено..."), c.level);
        dlg->FinishPendingWork();
        if (c.shown.empty()) {
            EXPECT_TRUE(m_tray->balloons.empty());
        } else {
            ASSERT_EQ(m_tray->balloons.size(), 1u);
            EXPECT_EQ(m_tray->balloons[0].title, "Dynamic Corvinet");
            EXPECT_EQ(m_tray->balloons[0].text, c.shown);
            EXPECT_EQ(m_tray->balloons[0].timeoutMs, c.seconds * 1000);
            EXPECT_EQ(m_tray->balloons[0].failure, c.level == 2);
        }
        // The log itself keeps the whole entry.
        EXPECT_TRUE(AnsiToUtf8(dlg->LogText()).ends_with(stamp + c.first + " a.ru запущено... \r\n"));
        m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
    }
}

TEST_F(TrayTest, TheFirstTickHidesOnlyWhenAskedAndOnlyOnce)
{
    dlg->m_bFirstTick = true;

    LoadHideSwitch(0);
    dlg->OnTimer();
    EXPECT_TRUE(ShownState());
    EXPECT_TRUE(dlg->m_bFirstTick) << "still pending for a later save with the box ticked";

    LoadHideSwitch(1);
    dlg->OnTimer();
    EXPECT_TRUE(InTrayState());
    EXPECT_FALSE(dlg->m_bFirstTick);

    m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
    dlg->OnTimer();
    EXPECT_TRUE(ShownState()) << "later ticks leave the window alone";
}

TEST_F(TrayTest, StartingWithTheHideSwitchOnHidesOnTheFirstTick)
{
    dlg.reset();
    QFile config("config.ini");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<user>u</user>\r\n<pwd>p</pwd>\r\n<check_t>0</check_t>\r\n<notyfy_t>0</notyfy_t>\r\n"
                 "<hide>1</hide>\r\n<log_size>0</log_size>");
    config.close();

    NewDialog();
    InstallTray(true);
    dlg->OnInitDialog();
    dlg->show();
    dlg->FinishPendingWork();
    EXPECT_TRUE(ShownState()) << "shown first";
    EXPECT_TRUE(dlg->Timer1().isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->m_bInTray; }, 2000));
    EXPECT_TRUE(InTrayState());
    EXPECT_TRUE(MessageBox::Shown().empty());
}

TEST_F(TrayTest, WithoutANotificationAreaTheWindowIsMinimizedNotLost)
{
    InstallTray(false);
    Apply([](Settings& settings) { settings.notifySeconds = 5; });

    dlg->close();
    EXPECT_TRUE(dlg->isMinimized());
    EXPECT_FALSE(dlg->m_bInTray);
    EXPECT_EQ(m_tray->adds, 0);
    EXPECT_EQ(LogLines(), 1);
    EXPECT_NE(AnsiToUtf8(dlg->LogText()).find("Нет области уведомлений, окно свернуто"), std::string::npos);

    // Put away by the program, the window is as good as in the tray: the
    // balloon is due, and the icon goes to the desktop's service.
    dlg->AddLogEntry("a", "b", "c", 2);
    EXPECT_EQ(LogLines(), 2);
    ASSERT_EQ(m_tray->balloons.size(), 1u);
    EXPECT_TRUE(m_tray->balloons[0].failure);

    // Brought back by the user, it shows the entry itself.
    dlg->showNormal();
    dlg->AddLogEntry("a", "b", "c", 2);
    EXPECT_EQ(LogLines(), 3);
    EXPECT_EQ(m_tray->balloons.size(), 1u);

    // Said once.
    LoadHideSwitch(1);
    Apply([](Settings& settings) { settings.notifySeconds = 5; });
    dlg->m_bFirstTick = true;
    dlg->OnTimer();
    EXPECT_TRUE(dlg->isMinimized());
    dlg->AddLogEntry("a", "b", "c", 1);
    EXPECT_EQ(LogLines(), 4);
    EXPECT_EQ(m_tray->balloons.size(), 2u);
}

// A panel restart replaces the notification area under the live window: the
// window is never left hidden or minimised without an icon to bring it back.
// The tray takes back only a window it put on the taskbar itself: one the
// user took from there meanwhile stays the user's.
TEST_F(TrayTest, AReplacedNotificationAreaKeepsTheWindowInReach)
{
    const struct {
        const char* name;
        std::function<void()> meanwhile; // what the user does while there is no area
        bool backIntoTheTray;
        bool minimized; // where it is not
    } cases[] = {
        {"left on the taskbar", [] {}, true, false},
        {"restored from the taskbar", [this] { RestoreFromTaskbar(); }, false, false},
        {"restored, then minimised again",
         [this] {
             RestoreFromTaskbar();
             dlg->showMinimized();
         },
         false, true},
        // What an X window manager may do as it maps the window it was just
        // asked to minimise: no user took it, and the area may come back at
        // that very moment.
        {"passing through a restore nobody made",
         [this] {
             dlg->setWindowState(Qt::WindowNoState);
             dlg->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->close();
        ASSERT_TRUE(InTrayState());

        m_tray->SetAvailable(false);
        EXPECT_TRUE(dlg->isVisible()) << "on the taskbar while there is no area";
        EXPECT_TRUE(dlg->isMinimized());
        EXPECT_FALSE(dlg->m_bInTray);

        c.meanwhile();
        m_tray->SetAvailable(true);
        if (c.backIntoTheTray) {
            EXPECT_TRUE(InTrayState()) << "back into the new area";
            m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
            EXPECT_TRUE(ShownState());
            continue;
        }
        EXPECT_TRUE(dlg->isVisible()) << "left where the user put it";
        EXPECT_EQ(dlg->isMinimized(), c.minimized);
        EXPECT_FALSE(dlg->m_bInTray);
        EXPECT_FALSE(m_tray->IsShown());
        dlg->BringForward();
        ASSERT_TRUE(ShownState());
    }

    // Replaced between two looks: the icon goes onto the new area at once,
    // and restores the window from there, as often as the user likes.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dlg->close();
        const int adds = m_tray->adds;
        m_tray->SetAvailable(true);
        EXPECT_TRUE(InTrayState());
        EXPECT_EQ(m_tray->adds, adds + 1);
        m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
        EXPECT_TRUE(ShownState());
    }

    // A window hidden while minimised comes back shown, not minimised.
    dlg->showMinimized();
    dlg->HideToTray();
    m_tray->Click(TrayIcon::kLeftButtonDoubleClick);
    EXPECT_TRUE(ShownState());

    // A window the user has on the desktop stays there.
    m_tray->SetAvailable(false);
    m_tray->SetAvailable(true);
    EXPECT_TRUE(ShownState());
}

// A second start in the same folder reaches the first window over its socket.
TEST_F(TrayTest, ASecondStartBringsTheWindowForward)
{
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QDir(WorkDir()).mkdir("run"));
    ASSERT_TRUE(QFile::setPermissions(WorkDir() + "/run",
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", (WorkDir() + "/run").toUtf8());
    EXPECT_FALSE(AskWindowToRaise(1000)) << "no window listens yet";

    ASSERT_TRUE(ListenForControlRequests(dlg.get(), WindowRequests(*dlg))->Listening());
    const ControlAddress address = CurrentControlAddress();
    ASSERT_FALSE(address.abstract);
    EXPECT_TRUE(address.name.starts_with((WorkDir() + "/run/").toStdString())) << address.name;
    EXPECT_EQ(
        QFileInfo(QString::fromStdString(address.name)).permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions{})
        << "the user's alone";

    const struct {
        const char* name;
        std::function<void()> putAway;
    } cases[] = {
        {"in the tray", [this] { dlg->close(); }},
        {"minimised", [this] { dlg->showMinimized(); }},
        {"minimised for want of a tray",
         [this] {
             m_tray->SetAvailable(false);
             dlg->close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.putAway();
        ASSERT_FALSE(ShownState());
        // The second start waits for the answer, which this thread gives.
        auto asked = std::async(std::launch::async, [] { return AskWindowToRaise(5000); });
        ProcessEventsUntil([&asked] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(asked.get());
        EXPECT_TRUE(ShownState()) << "in front before it says so";
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

TEST_F(TrayTest, NoTrayAtAllCountsAsNoNotificationArea)
{
    dlg->SetTray(nullptr);
    dlg->close();
    EXPECT_TRUE(dlg->isMinimized());
    EXPECT_FALSE(dlg->m_bInTray);
}

TEST_F(TrayTest, TheDesktopTrayOnTheOffscreenPlatformLeavesTheWindowInReach)
{
    // The offscreen platform has no notification area, as some desktops have none.
    auto tray = std::make_unique<QtTrayIcon>(dlg->m_hIcon);
    EXPECT_EQ(tray->IsAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
    dlg->SetTray(std::move(tray));
    dlg->close();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(dlg->m_bInTray);
        EXPECT_TRUE(dlg->Tray()->IsShown());
    } else {
        EXPECT_TRUE(dlg->isMinimized());
        EXPECT_FALSE(dlg->m_bInTray);
    }
}

TEST(QtTrayIconTest, ClicksReachTheOwnerAsTheMouseMessagesItExpects)
{
    EXPECT_EQ(QtTrayIcon::MouseMessageFor(QSystemTrayIcon::DoubleClick), TrayIcon::kLeftButtonDoubleClick);
    EXPECT_EQ(QtTrayIcon::MouseMessageFor(QSystemTrayIcon::Trigger), TrayIcon::kLeftButtonUp);
    EXPECT_EQ(QtTrayIcon::MouseMessageFor(QSystemTrayIcon::Context), TrayIcon::kRightButtonUp);
    EXPECT_EQ(QtTrayIcon::MouseMessageFor(QSystemTrayIcon::MiddleClick), TrayIcon::kMiddleButtonUp);
    EXPECT_EQ(QtTrayIcon::MouseMessageFor(QSystemTrayIcon::Unknown), 0);
}

TEST(QtTrayIconTest, TwoQuickSingleClicksCountAsTheDoubleClickTheyWere)
{
    using R = QSystemTrayIcon::ActivationReason;
    const int up = TrayIcon::kLeftButtonUp;
    const int dbl = TrayIcon::kLeftButtonDoubleClick;
    const struct {
        const char* name;
        std::vector<std::pair<R, qint64>> clicks;
        std::vector<int> messages;
    } cases[] = {
        {"one click", {{R::Trigger, 0}}, {up}},
        {"two quick clicks", {{R::Trigger, 0}, {R::Trigger, 300}}, {up, up, dbl}},
        {"two slow clicks", {{R::Trigger, 0}, {R::Trigger, 900}}, {up, up}},
        {"three quick clicks: one double", {{R::Trigger, 0}, {R::Trigger, 100}, {R::Trigger, 200}}, {up, up, dbl, up}},
        {"a real double click is not doubled",
         {{R::Trigger, 0}, {R::DoubleClick, 100}, {R::Trigger, 200}},
         {up, dbl, up}},
        {"right clicks between", {{R::Trigger, 0}, {R::Context, 100}}, {up, TrayIcon::kRightButtonUp}},
    };
    for (const auto& c : cases) {
        TrayClicks clicks(400);
        std::vector<int> messages;
        for (const auto& [reason, at] : c.clicks)
            for (const int m : clicks.MessagesFor(reason, at))
                messages.push_back(m);
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

} // namespace
