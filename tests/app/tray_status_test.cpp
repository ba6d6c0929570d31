// The tray icon's menu and tip, the first start without config.ini, and
// balloons sent to the desktop's notification service.

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <memory>

#include "core/codepage.h"
#include "sim/check_site.h"
#include "sim/fault_server.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/app/fake_tray.h"
#include "tests/app/private_bus.h"
#include "tests/core/updater_fixture.h"
#include "window/desktop_notification.h"
#include "window/message_box.h"
#include "window/qt_tray_icon.h"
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
    }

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
    EXPECT_EQ(texts, (QStringList{"Развернуть", "Синхр.IP зон", "Выход"}));
    EXPECT_EQ(
        given,
        (std::vector<TrayIcon::Command>{TrayIcon::Command::Restore, TrayIcon::Command::Sync, TrayIcon::Command::Exit}));
}

TEST_F(TrayStatusTest, AFirstStartNamesTheFileAndTheFirstSaveSetsTheProgramGoing)
{
    dlg->OnInitDialog();
    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    const QString text = MessageBox::Shown()[0].text;
    const QString path = QString::fromStdString((WorkDir() / "config.ini").string());
    EXPECT_EQ(text.section('\n', 0, 0), "Ошибка чтения файла конфигураций");
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains("\"Сохранить и применить\"")) << text.toStdString();
    EXPECT_FALSE(dlg->Timer1().isActive()) << "nothing runs without settings";

    dlg->m_edtUser->setText("user");
    dlg->m_edtPeriod->setText("5");
    dlg->SaveConfig();
    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    EXPECT_EQ(MessageBox::Shown().size(), 1u) << "the save read its file back";
    EXPECT_TRUE(std::filesystem::exists(WorkDir() / "config.ini"));
    EXPECT_TRUE(dlg->Timer1().isActive()) << "the first tick is on its way";
}

TEST(DesktopNotifications, BalloonsGoToTheNotificationServiceWhereTheTrayShowsNone)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";

    QDBusConnection client = bus.Connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    QtTrayIcon icon{QIcon()};
    icon.SetNotificationBus(client);
    icon.SetTrayShowsMessages(false);
    EXPECT_FALSE(HasNotificationService(client));
    // With no service the balloon stays with the icon, and nothing breaks.
    icon.ShowMessage("Dynamic Corvinet", "first", 5000);

    FakeNotifications service;
    ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("service"))));
    EXPECT_TRUE(HasNotificationService(client));

    icon.ShowMessage("Dynamic Corvinet", "03/15/12 09:05:07 - IP a.example изменен", 5000);
    ProcessEventsUntil([&service] { return !service.calls.empty(); });
    ASSERT_EQ(service.calls.size(), 1u);
    EXPECT_EQ(service.calls[0].summary, "Dynamic Corvinet");
    EXPECT_EQ(service.calls[0].body, "03/15/12 09:05:07 - IP a.example изменен");
    EXPECT_EQ(service.calls[0].timeout, 5000);

    // A tray that shows balloons itself keeps them.
    icon.SetTrayShowsMessages(true);
    icon.ShowMessage("Dynamic Corvinet", "second", 5000);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(service.calls.size(), 1u);
}

} // namespace
