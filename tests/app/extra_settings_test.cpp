// "Дополнительные настройки": the two sites and the start at login, opened
// from the window's menu, checked as the configuration read checks them and
// written through the window's save.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/autostart_entry.h"
#include "tests/app/support.h"
#include "tests/config_files.h"
#include "window/extra_settings_dlg.h"

namespace {

// Works on the autostart entry as a plain file, at the path AutostartEntryPath() gives, so a test
// can plant, read and compare it without the dialog's help.
class ExtraSettingsTest : public DialogTest {
protected:
    std::string AutostartFile() const { return AutostartEntryPath(); }
    bool AutostartWritten() const { return std::filesystem::exists(AutostartFile()); }
    void WriteAutostart(const std::string& text)
    {
        // An ofstream creates the file but not its folder.
        std::filesystem::create_directories(std::filesystem::path(AutostartFile()).parent_path());
        // The stream is a temporary and closes at the end of the statement, so the text is in the
        // file when the function returns.
        std::ofstream(AutostartFile()) << text;
    }
    std::string ReadAutostart() const
    {
        std::ifstream in(AutostartFile());
        // Copies the bytes as they are, white space included. A missing file gives an empty
        // string, so AutostartWritten() must be asked to tell it from an empty one.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Opens the dialog from the window's menu; answer gets it.
    void OpenFromMenu(std::function<void(CExtraSettingsDlg&)> answer)
    {
        const std::unique_ptr<QMenu> menu(dlg->CreateContextMenu());
        // The answer has to be registered before the action is triggered, because a modal dialog
        // keeps trigger() from returning until it is closed.
        AnswerNextModal<CExtraSettingsDlg>(std::move(answer));
        menu->actions().value(0)->trigger();
    }
};

TEST_F(ExtraSettingsTest, TheMenuOpensItWithTheValuesInForceInTabOrder)
{
    LoadConfigFile(kKnownFile
                   + "\r\n<check_host>ip.example:8080</check_host>\r\n<service_host>https://dns.example</service_host>"
                     "\r\n<router>192.168.1.1</router>");
    // A bare header is enough: the box below must be ticked although the entry holds no command.
    WriteAutostart("[Desktop Entry]\n");
    // Kept as loaded, to prove after the cancel that not a byte of the file has changed.
    const std::string configBefore = ReadWorkFile("config.ini");

    const std::unique_ptr<QMenu> menu(dlg->CreateContextMenu());
    ASSERT_GE(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "Дополнительные настройки...");
    EXPECT_TRUE(menu->actions()[1]->isSeparator());
    EXPECT_EQ(menu->actions()[2]->text(), "&About Quellor...");

    // The checks stand in a callback. If the dialog never opened, none of them would run and the
    // test would pass, so this flag is checked at the end.
    bool opened = false;
    OpenFromMenu([&opened](CExtraSettingsDlg& box) {
        opened = true;
        EXPECT_EQ(box.windowTitle(), "Дополнительные настройки");
        EXPECT_EQ(box.m_edtCheckHost->text(), "ip.example:8080");
        EXPECT_EQ(box.m_edtServiceHost->text(), "https://dns.example");
        EXPECT_TRUE(box.m_chkWatch->isChecked());
        EXPECT_EQ(box.m_chkWatch->text(), "Проверять сразу при смене сети или адреса у роутера");
        EXPECT_EQ(box.m_edtRouter->text(), "192.168.1.1");
        const auto* routerLabel = box.findChild<QLabel*>("labelRouter");
        ASSERT_NE(routerLabel, nullptr);
        EXPECT_EQ(routerLabel->text(), "Роутер (пусто — шлюз по умолчанию):");
        EXPECT_EQ(routerLabel->buddy(), box.m_edtRouter);
        EXPECT_TRUE(box.m_chkAutostart->isChecked());
        EXPECT_EQ(box.focusWidget(), box.m_edtCheckHost);
        QStringList order;
        QWidget* widget = box.m_edtCheckHost;
        // Seven stops: five controls and the two buttons. Labels and other widgets that take no
        // focus are part of the chain too and are stepped over.
        for (int i = 0; i < 7; ++i, widget = widget->nextInFocusChain()) {
            while (widget->focusPolicy() == Qt::NoFocus)
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        EXPECT_EQ(order, (QStringList{"checkHost", "serviceHost", "watch", "router", "autostart", "1", "2"}));
        // The router's field goes with the check box.
        box.m_chkWatch->setChecked(false);
        EXPECT_FALSE(box.m_edtRouter->isEnabled());
        EXPECT_FALSE(routerLabel->isEnabled());
        box.m_chkWatch->setChecked(true);
        EXPECT_TRUE(box.m_edtRouter->isEnabled());
        // Cancel changes nothing, whatever was typed.
        box.m_edtCheckHost->setText("other.example");
        // Each kind of value is altered before Escape: a host, the watch and the autostart box.
        // The file, the entry and the settings in force are compared afterwards.
        box.m_chkWatch->setChecked(false);
        box.m_chkAutostart->setChecked(false);
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_TRUE(opened);
    dlg->FinishPendingWork();
    EXPECT_EQ(ReadWorkFile("config.ini"), configBefore);
    EXPECT_TRUE(AutostartWritten());
    EXPECT_EQ(Applied().checkHost, "ip.example:8080");
    EXPECT_TRUE(Applied().watch);
}

TEST_F(ExtraSettingsTest, OkChecksBothHostsAndWritesThemWithEverythingElseInForce)
{
    // A refused row is compared only by its message, the open dialog and the unchanged file, so
    // its fileTail and checkInForce are not looked at. The site lists test the limit from both
    // sides: ten names pass, eleven do not.
    const struct {
        const char* name;
        const char* check;
        const char* service;
        const char* refused;  // the setting the message names; null when accepted
        const char* fileTail; // config.ini after the zones
        const char* checkInForce;
        // The defaults let a row leave out the watch and the router when it is not about them.
        bool watch = true;
        const char* router = "";
    } cases[] = {
        {"both sites", "ip.example:8080", "https://dns.example", nullptr,
         "\r\n<check_host>ip.example:8080</check_host>\r\n<service_host>https://dns.example</service_host>",
         "ip.example:8080"},
        {"empty fields mean no host", "", "", nullptr, "", "checkip.dyndns.org"},
        {"the default check site is not written", "checkip.dyndns.org", "dns.example", nullptr,
         "\r\n<service_host>dns.example</service_host>", "checkip.dyndns.org"},
        {"a list of check sites", "ip.example, ip2.example:8080", "", nullptr,
         "\r\n<check_host>ip.example, ip2.example:8080</check_host>", "ip.example, ip2.example:8080"},
        {"a list with a refused site", "ip.example ftp://ip2.example", "dns.example", "check_host", "",
         "checkip.dyndns.org"},
        {"a service site with a path", "ip.example", "dns.example/x", "service_host", "", "checkip.dyndns.org"},
        {"a port out of range", "ip.example:70000", "", "check_host", "", "checkip.dyndns.org"},
        {"ten check sites", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9", "", nullptr,
         "\r\n<check_host>a0 a1 a2 a3 a4 a5 a6 a7 a8 a9</check_host>", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9"},
        {"eleven check sites: the message names the limit", "a0 a1 a2 a3 a4 a5 a6 a7 a8 a9 a10", "",
         "check_host:\nсайтов больше 10", "", "checkip.dyndns.org"},
        {"the watch switched off", "", "", nullptr, "\r\n<watch>0</watch>", "checkip.dyndns.org", false},
        {"a router named", "", "dns.example", nullptr,
         "\r\n<service_host>dns.example</service_host>\r\n<router>192.168.1.1</router>", "checkip.dyndns.org", true,
         "192.168.1.1"},
        {"a router that is no address", "", "", "router", "", "checkip.dyndns.org", true, "router.lan"},
        {"a router that is no address, the watch off", "", "", "router", "", "checkip.dyndns.org", false, "192.168.1"},
        {"a multicast group as the router", "", "", "router", "", "checkip.dyndns.org", true, "224.0.0.1"},
        {"the broadcast address as the router", "", "",
         "router:\n255.255.255.255\n\nНужен IPv4-адрес роутера, например 192.168.1.1 (не 0.0.0.0, не "
         "255.255.255.255 и не групповой адрес), или пустое поле: тогда используется шлюз по умолчанию.",
         "", "checkip.dyndns.org", true, "255.255.255.255"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new window, no recorded messages and the known file, so nothing carries
        // over from the case before.
        NewDialog();
        MessageBox::ClearShown();
        LoadConfigFile(kKnownFile);
        // Typed but not saved: stays out of the file.
        dlg->m_edtUser->setText("unsaved");

        // Built from empty settings and then filled from the row, so the result depends on nothing
        // but the row.
        CExtraSettingsDlg box(ExtraSettings{}, dlg.get());
        box.m_edtCheckHost->setText(QString::fromUtf8(c.check));
        box.m_edtServiceHost->setText(QString::fromUtf8(c.service));
        box.m_edtRouter->setText(QString::fromUtf8(c.router));
        box.m_chkWatch->setChecked(c.watch);
        box.show();
        QTest::keyClick(box.m_edtServiceHost, Qt::Key_Return);
        if (c.refused) {
            ASSERT_EQ(MessageBox::Shown().size(), 1u);
            // The expected text may be a part of the message: some rows give only the setting's
            // name, others the wording that follows it.
            EXPECT_TRUE(MessageBox::Shown()[0].text.contains(c.refused)) << MessageBox::Shown()[0].text.toStdString();
            EXPECT_TRUE(box.isVisible()) << "the dialog stays open";
            // With the watch off the router's field is disabled, and nobody could correct it. A
            // refusal that names the router must therefore enable the field again, as in the row
            // with "192.168.1" and the watch off. For the other settings the field's state does
            // not matter.
            EXPECT_TRUE(box.m_edtRouter->isEnabled() || !std::string(c.refused).starts_with("router"))
                << "to be mended";
            EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
            continue;
        }
        ASSERT_EQ(box.result(), QDialog::Accepted);
        EXPECT_TRUE(MessageBox::Shown().empty());
        // The box was made by the test and not by the window's menu, so its choice has to be
        // handed to the window here.
        dlg->ApplyExtraSettings(box.Chosen());
        dlg->FinishPendingWork();
        // Delivers what is still queued for the window before its field and title are read below.
        QCoreApplication::sendPostedEvents(dlg.get());

        const std::string file = ReadWorkFile("config.ini");
        // The first 23 characters end with the opening tag of the password. What follows it up to
        // the check period is not compared; the password is checked further down through the
        // settings in force.
        EXPECT_EQ(file.substr(0, 23), "<user>bob</user>\r\n<pwd>");
        const std::string zones = "<check_t>5</check_t>\r\n<notyfy_t>3</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>100</"
                                  "log_size>\r\n<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>";
        const std::size_t at = file.find(zones);
        ASSERT_NE(at, std::string::npos) << file;
        // The tail must be all that is left of the file. An empty one therefore proves that an
        // empty host, the default check site or a watch that is on adds no line.
        EXPECT_EQ(file.substr(at + zones.size()), c.fileTail);
        const Settings applied = Applied();
        // This may differ from what was typed: an empty field leaves the default check site in
        // force.
        EXPECT_EQ(applied.checkHost, c.checkInForce);
        EXPECT_EQ(applied.serviceHost, c.service);
        EXPECT_EQ(applied.watch, c.watch);
        EXPECT_EQ(applied.router, c.router);
        EXPECT_EQ(applied.password, "plain");
        // The typed "unsaved" is gone, replaced by the user from the settings in force.
        EXPECT_EQ(dlg->m_edtUser->text(), "bob") << "applied as a save applies it";
        EXPECT_EQ(dlg->windowTitle(), "Dynamic Corvinet — настройки сохранены");
    }
}

TEST_F(ExtraSettingsTest, TheCheckBoxWritesAndRemovesTheAutostartEntry)
{
    LoadConfigFile(kKnownFile);
    ASSERT_FALSE(AutostartWritten());
    OpenFromMenu([](CExtraSettingsDlg& box) {
        EXPECT_FALSE(box.m_chkAutostart->isChecked());
        box.m_chkAutostart->setChecked(true);
        // The button with the id "1" is OK.
        box.findChild<QPushButton*>("1")->click();
    });
    dlg->FinishPendingWork();
    ASSERT_TRUE(AutostartWritten());
    const std::string entry = ReadAutostart();
    EXPECT_NE(entry.find("Exec="), std::string::npos);
    // The newline right after the folder shows that the path is the last thing on its line.
    EXPECT_NE(entry.find(" --dir " + WorkDir().toStdString() + "\n"), std::string::npos) << entry;

    // An entry that is already there stays as it is when the box stays ticked.
    WriteAutostart(entry + "X-Own=1\n");
    OpenFromMenu([](CExtraSettingsDlg& box) {
        EXPECT_TRUE(box.m_chkAutostart->isChecked());
        box.findChild<QPushButton*>("1")->click();
    });
    EXPECT_EQ(ReadAutostart(), entry + "X-Own=1\n");

    OpenFromMenu([](CExtraSettingsDlg& box) {
        box.m_chkAutostart->setChecked(false);
        box.findChild<QPushButton*>("1")->click();
    });
    EXPECT_FALSE(AutostartWritten());
    EXPECT_TRUE(MessageBox::Shown().empty());
}

TEST_F(ExtraSettingsTest, AHostTheReadRefusedIsShownToBeMended)
{
    // The space makes the host unusable. The settings in force then hold an empty host, while the
    // refused text is kept apart so that the dialog can show it.
    LoadConfigFile(kKnownFile + "\r\n<service_host>dns example</service_host>");
    ASSERT_EQ(Applied().serviceHost, "");
    OpenFromMenu([](CExtraSettingsDlg& box) {
        EXPECT_EQ(box.m_edtServiceHost->text(), "dns example");
        EXPECT_EQ(box.m_edtCheckHost->text(), "checkip.dyndns.org");
        box.m_edtServiceHost->setText("dns.example");
        box.accept();
    });
    dlg->FinishPendingWork();
    EXPECT_EQ(Applied().serviceHost, "dns.example");
    // Once a valid host is saved, the refused text must be gone, or the dialog would offer it
    // again.
    EXPECT_FALSE(Applied().refusedServiceHost);

    // A router the read refused, too.
    LoadConfigFile(kKnownFile + "\r\n<router>router.lan</router>");
    // As with the host, the refused router counts as empty in force, yet its text has to turn up
    // in the field.
    ASSERT_EQ(Applied().router, "");
    OpenFromMenu([](CExtraSettingsDlg& box) {
        EXPECT_EQ(box.m_edtRouter->text(), "router.lan");
        box.m_edtRouter->setText("10.0.0.138");
        box.accept();
    });
    dlg->FinishPendingWork();
    EXPECT_EQ(Applied().router, "10.0.0.138");
    EXPECT_FALSE(Applied().refusedRouter);
    // The router follows the last zone directly, so neither the default check site nor the empty
    // service host was written.
    EXPECT_TRUE(ReadWorkFile("config.ini").ends_with("<zone1>b.ru</zone1>\r\n<router>10.0.0.138</router>"));
}

} // namespace
