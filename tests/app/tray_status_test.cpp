// The tray icon's menu and tip, the first start without config.ini,
// balloons sent to the desktop's notification service, and the watch on the
// notification area's coming and going.

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLineEdit>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "core/application_id.h"
#include "core/codepage.h"
#include "sim/check_site.h"
#include "sim/fault_server.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/app/fake_tray.h"
#include "tests/app/private_bus.h"
#include "tests/app/support.h"
#include "tests/core/updater_fixture.h"
#include "window/desktop_notification.h"
#include "window/extra_settings_dlg.h"
#include "window/message_box.h"
#include "window/program_icon.h"
#include "window/qt_tray_icon.h"
#include "window/tray_area_watch.h"
#include "window/updater_dlg.h"

namespace {

// The window against the simulated sites, in a fresh working folder.
class TrayStatusTest : public WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        MessageBox::ClearShown();
        check.Install(server);
        service.Install(server);
        server.Start();
        dlg = std::make_unique<CUpdaterDlg>(CurlHttpSession::Open(TestLimits()));
        dlg->SetClock(TestClock());
        auto icon = std::make_unique<FakeTray>();
        tray = icon.get();
        dlg->SetTray(std::move(icon));
    }
    void TearDown() override
    {
        dlg.reset();
        WorkFolderTest::TearDown();
    }

    void ApplySettings()
    {
        Settings settings;
        settings.checkHost = server.HostPort();
        settings.serviceHost = server.HostPort();
        settings.user = "user";
        settings.password = "secret";
        settings.zones = {"a.example", "b.example"};
        dlg->Worker().Run([settings](Updater& updater) { updater.ApplySettings(settings); });
    }

    sim::SimServer server;
    sim::CheckSite check{"203.0.113.7"};
    sim::ServiceSite service{"user", "secret"};
    std::unique_ptr<CUpdaterDlg> dlg;
    FakeTray* tray = nullptr;
};

TEST_F(TrayStatusTest, TheMenuSynchronisesRestoresAndEndsAndTheTipFollows)
{
    ApplySettings();
    service.SetZone("a.example", "192.0.2.1");
    service.SetZone("b.example", "192.0.2.1");
    dlg->show();
    dlg->HideToTray();
    ASSERT_TRUE(tray->shown);
    EXPECT_EQ(tray->tip, "Dynamic Corvinet");

    tray->onCommand(TrayIcon::Command::Sync);
    dlg->FinishPendingWork();
    EXPECT_EQ(service.Record("a.example"), "203.0.113.7");
    EXPECT_EQ(service.Record("b.example"), "203.0.113.7");
    const std::string found = "Ваш IP: 203.0.113.7 (03/15/12 09:05:07) от " + server.HostPort();
    EXPECT_EQ(tray->tip, found + "\nВсе зоны обновлены");
    EXPECT_FALSE(tray->failing);
    EXPECT_TRUE(dlg->m_bInTray) << "a synchronisation leaves the window where it is";

    {
        sim::RefusingPort refusing;
        dlg->Worker().Run([&refusing](Updater& updater) {
            Settings s = updater.CurrentSettings();
            s.checkHost = refusing.HostPort();
            updater.ApplySettings(s);
        });
        dlg->GetExternalIp();
        dlg->FinishPendingWork();
        EXPECT_EQ(tray->tip, found + "\nВсе зоны обновлены\nОштибка соединения с " + refusing.HostPort());
        EXPECT_TRUE(tray->failing) << "the icon shows the failure";
    }
    dlg->Worker().Run([this](Updater& updater) {
        Settings s = updater.CurrentSettings();
        s.checkHost = server.HostPort();
        updater.ApplySettings(s);
    });
    dlg->GetExternalIp();
    dlg->FinishPendingWork();
    EXPECT_FALSE(tray->failing) << "and its own look once everything is current";

    tray->onCommand(TrayIcon::Command::Restore);
    EXPECT_FALSE(tray->shown);
    EXPECT_FALSE(dlg->m_bInTray);
    EXPECT_TRUE(dlg->isVisible());

    dlg->HideToTray();
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    tray->onCommand(TrayIcon::Command::Exit);
    EXPECT_EQ(finished.count(), 1) << "the program ends";
    EXPECT_FALSE(tray->shown) << "and its icon is gone";
}

// A window whose <check_t> is 0 never checks by itself: its tip says so
// until a save sets a period.
TEST_F(TrayStatusTest, TheTipSaysWhileNoAutomaticCheckRuns)
{
    WriteWorkFile("config.ini",
                  "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>0</check_t>\r\n<notyfy_t>0</"
                  "notyfy_t>\r\n<hide>0</hide>\r\n<log_size>0</log_size>\r\n<zone0>a.example</zone0>\r\n"
                  "<check_host>"
                      + server.HostPort() + "</check_host>\r\n<service_host>" + server.HostPort()
                      + "</service_host>\r\n<watch>0</watch>");
    dlg->show();
    dlg->HideToTray();
    dlg->LoadConfig();
    dlg->FinishPendingWork();
    EXPECT_EQ(tray->tip, "Dynamic Corvinet\nАвтоматическая проверка выключена");

    dlg->m_edtPeriod->setText("5");
    dlg->SaveConfig();
    dlg->FinishPendingWork();
    dlg->KillTimer1();
    EXPECT_EQ(tray->tip, "Dynamic Corvinet");
}

TEST(QtTrayIconMenu, EachEntryGivesItsCommand)
{
    QtTrayIcon icon{QIcon()};
    std::vector<TrayIcon::Command> given;
    icon.onCommand = [&given](TrayIcon::Command command) { given.push_back(command); };

    QStringList texts;
    for (QAction* action : icon.Menu().actions()) {
        if (action->isSeparator())
            continue;
        texts << action->text();
        action->trigger();
    }
    EXPECT_EQ(texts, (QStringList{"Дополнительные настройки...", "Развернуть", "Синхр.IP зон", "Выход"}));
    EXPECT_EQ(given,
              (std::vector<TrayIcon::Command>{TrayIcon::Command::ExtraSettings, TrayIcon::Command::Restore,
                                              TrayIcon::Command::Sync, TrayIcon::Command::Exit}));
}

// The failure mark is drawn at each size a notification area asks for, on
// the program's own icon, and goes again once things are current.
TEST(QtTrayIconLook, TheFailureIconIsTheProgramIconMarkedAtEachTraySize)
{
    const QIcon program = ProgramIcon();
    QtTrayIcon icon{program};
    const qint64 normalKey = icon.Icon().cacheKey();
    icon.SetFailing(true);
    const QIcon failing = icon.Icon();
    EXPECT_NE(failing.cacheKey(), normalKey);
    for (const int size : {16, 22, 24, 32}) {
        SCOPED_TRACE(size);
        const QImage marked = failing.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage own = program.pixmap(QSize(size, size), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(marked.size(), QSize(size, size)) << "drawn at the size, not scaled from another";
        // The upper left keeps the program's icon; the lower right is red.
        EXPECT_EQ(marked.pixel(size / 4, size / 4), own.pixel(size / 4, size / 4));
        bool red = false;
        for (int y = size / 2; y < size && !red; ++y)
            for (int x = size / 2; x < size && !red; ++x)
                red = marked.pixelColor(x, y).red() > 150 && marked.pixelColor(x, y).green() < 80;
        EXPECT_TRUE(red) << "the lower right carries the red mark";
    }
    icon.SetFailing(false);
    EXPECT_EQ(icon.Icon().cacheKey(), normalKey);
}

// A new user's way: the first start says where the settings live and opens
// "Дополнительные настройки" for the two sites; the main form then takes the
// account and the zones, and the first save sets the program going.
TEST_F(TrayStatusTest, AFirstStartLeadsToAWorkingSynchronisationWithoutLeavingTheWindow)
{
    service.SetZone("a.example", "192.0.2.1");
    const std::string host = server.HostPort();
    bool asked = false;
    AnswerNextModal<CExtraSettingsDlg>([&asked, &host](CExtraSettingsDlg& box) {
        asked = true;
        EXPECT_EQ(box.m_edtCheckHost->text(), "checkip.dyndns.org");
        EXPECT_EQ(box.m_edtServiceHost->text(), "");
        box.m_edtCheckHost->setText(QString::fromStdString(host));
        box.m_edtServiceHost->setText(QString::fromStdString(host));
        box.accept();
    });
    dlg->OnInitDialog();
    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    ASSERT_TRUE(asked);
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    const QString text = MessageBox::Shown()[0].text;
    EXPECT_TRUE(text.startsWith("Это первый запуск")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(WorkDir().string()) + "\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Дополнительные настройки\"")) << text.toStdString();
    EXPECT_TRUE(dlg->LogText().empty()) << "a first start is no failure to log";

    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    EXPECT_EQ(dlg->FormSettings().serviceHost, host);
    EXPECT_EQ(dlg->windowTitle(), "Dynamic Corvinet — настройки сохранены");

    dlg->m_edtUser->setText("user");
    dlg->m_edtPassword->setText("secret");
    dlg->m_edtPeriod->setText("5");
    dlg->m_lstZones->addItem("a.example");
    dlg->SaveConfig();
    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    EXPECT_EQ(MessageBox::Shown().size(), 1u) << "the save read its file back";
    const std::string file = ReadWorkFile("config.ini");
    EXPECT_NE(file.find("<service_host>" + host + "</service_host>"), std::string::npos) << file;
    EXPECT_TRUE(dlg->Timer1().isActive()) << "the first tick is on its way";

    dlg->SyncZones();
    dlg->FinishPendingWork();
    EXPECT_EQ(service.Record("a.example"), "203.0.113.7");
}

// Where the desktop has a notification service, with a tray or without one,
// balloons go there; Qt draws its own only without one, or when the call fails.
TEST(DesktopNotifications, BalloonsGoToTheNotificationServiceWhereTheTrayShowsNone)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";

    QDBusConnection client = bus.Connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    QtTrayIcon icon{QIcon()};
    icon.SetSessionBus(client);
    // With no service the balloon stays with the icon, and nothing breaks.
    icon.ShowMessage("Dynamic Corvinet", "first", 5000, false);
    ProcessEventsUntil([&icon] { return icon.QtBalloons() == 1; });
    EXPECT_EQ(icon.QtBalloons(), 1);

    FakeNotifications service;
    ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("service"))));

    const struct {
        const char* text;
        bool failure;
        int timeoutMs;
        const char* icon;
    } cases[] = {
        {"03/15/12 09:05:07 - IP a.example изменен", false, 5000, "dialog-information"},
        {"03/15/12 09:05:07 - Ошибка получения IP a.example", true, 1000, "dialog-error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        service.calls.clear();
        icon.ShowMessage("Dynamic Corvinet", c.text, c.timeoutMs, c.failure);
        ProcessEventsUntil([&service] { return !service.calls.empty(); });
        ASSERT_EQ(service.calls.size(), 1u);
        EXPECT_EQ(service.calls[0].summary, "Dynamic Corvinet");
        EXPECT_EQ(service.calls[0].body, c.text);
        EXPECT_EQ(service.calls[0].timeout, c.timeoutMs);
        EXPECT_EQ(service.calls[0].appIcon, c.icon);
        // The menu entry's name without ".desktop": the desktop shows its name and icon.
        EXPECT_EQ(service.calls[0].desktopEntry, kApplicationId);
    }
    EXPECT_EQ(icon.QtBalloons(), 1) << "the service showed them all";

    // A service that answers with an error leaves the balloon to Qt.
    service.refuse = true;
    icon.ShowMessage("Dynamic Corvinet", "refused", 5000, false);
    ProcessEventsUntil([&icon] { return icon.QtBalloons() == 2; });
    EXPECT_EQ(icon.QtBalloons(), 2);
}

// A bus that stalls, or a service that answers slowly, never holds up the
// window: its event loop turns while the balloon waits, and the balloon
// reaches the service once they move again. They are let go from another
// thread once the loop has turned, or after 20 s: long after any load, and
// before a call held up on the window's thread would have given up.
TEST(DesktopNotifications, ASlowBusOrServiceNeverHoldsUpTheWindow)
{
    using namespace std::chrono_literals;
    enum class Slow { Bus, Service };
    const struct {
        const char* name;
        Slow slow;
    } cases[] = {
        {"a bus that stalls", Slow::Bus},
        {"a service that answers slowly", Slow::Service},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        if (bus.address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        QDBusConnection client = bus.Connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
        QtTrayIcon icon{QIcon()};
        icon.SetSessionBus(client);

        // The service answers on a thread of its own, as another process would.
        QThread serviceThread;
        FakeNotifications service;
        const std::unique_ptr<QThread, void (*)(QThread*)> stopService(&serviceThread, [](QThread* thread) {
            thread->quit();
            thread->wait();
        });
        service.moveToThread(&serviceThread);
        serviceThread.start();
        ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("service"))));

        std::promise<void> loopTurned;
        std::promise<void> letGo;
        std::atomic<bool> heldUp{true};
        if (c.slow == Slow::Service) {
            service.beforeAnswer = [released = letGo.get_future().share()] { released.wait_for(30s); };
        } else {
            bus.Pause();
        }
        std::thread releaser([&] {
            loopTurned.get_future().wait_for(20s);
            heldUp = false;
            if (c.slow == Slow::Bus)
                bus.Resume();
            letGo.set_value();
        });

        icon.ShowMessage("Dynamic Corvinet", "slow", 5000, false);
        int turns = 0;
        bool turnedWhileHeldUp = false;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++turns == 3) {
                turnedWhileHeldUp = heldUp;
                loopTurned.set_value();
            }
        });
        ticker.start(10);
        ProcessEventsUntil([&] { return turns >= 3 && service.answered == 1; });
        ticker.stop();
        if (turns < 3)
            loopTurned.set_value();
        releaser.join();
        EXPECT_TRUE(turnedWhileHeldUp) << "the window waited for the bus";
        EXPECT_EQ(service.answered, 1);
    }
}

// A panel that keeps its icons over D-Bus restarts: its watcher's name
// leaves the bus and comes back. Both are told as they happen; other names
// coming and going are not.
TEST(TrayAreaWatchTest, AWatcherLeavingOrComingIsToldAsItHappens)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection client = bus.Connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    int changes = 0;
    TrayAreaWatch watch(client, [&changes] { ++changes; });
    const QString watcherName = QString::fromLatin1(TrayAreaWatch::kWatcherName);

    {
        QDBusConnection panel = bus.Connect(QStringLiteral("panel"));
        ASSERT_TRUE(panel.registerService(watcherName));
        ProcessEventsUntil([&changes] { return changes == 1; });
        EXPECT_EQ(changes, 1) << "the panel came";
    }
    // The panel ends without giving up its name.
    QDBusConnection::disconnectFromBus(QStringLiteral("panel"));
    ProcessEventsUntil([&changes] { return changes == 2; });
    EXPECT_EQ(changes, 2) << "the panel went";

    // The bus tells of names in the order they moved: once the new panel's
    // is told, the other name's would have been.
    QDBusConnection other = bus.Connect(QStringLiteral("other"));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QDBusConnection newPanel = bus.Connect(QStringLiteral("new panel"));
    ASSERT_TRUE(newPanel.registerService(watcherName));
    ProcessEventsUntil([&changes] { return changes >= 3; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_EQ(changes, 3) << "the new panel came, and only it was told";
}

} // namespace
