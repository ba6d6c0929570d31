// Program and dialog start-up, the About box and its entry.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "res/strings.h"
#include "tests/app/fake_tray.h"
#include "tests/app/support.h"
#include "window/about_dlg.h"
#include "window/extra_settings_dlg.h"
#include "window/program_icon.h"
#include "window/startup.h"

namespace {

using StartupTest = DialogTest;

TEST_F(StartupTest, TheNetworkLibraryFailingEndsTheProgramWithString103)
{
    EXPECT_FALSE(InitNetwork([] { return false; }));
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_EQ(MessageBox::Shown()[0].text, "Windows sockets initialization failed.");
    EXPECT_EQ(MessageBox::Shown()[0].caption, MessageBox::ProgramCaption());
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Exclamation);

    MessageBox::ClearShown();
    EXPECT_TRUE(InitNetwork([] { return true; }));
    EXPECT_TRUE(MessageBox::Shown().empty());
}

TEST_F(StartupTest, InitDialogRunsTheEngineStartUp)
{
    // A fresh folder is a first start: the sites' dialog comes up after the message.
    bool asked = false;
    AnswerNextModal<CExtraSettingsDlg>([&asked](CExtraSettingsDlg& box) {
        asked = true;
        box.reject();
    });
    dlg->OnInitDialog();
    dlg->FinishPendingWork();
    QCoreApplication::sendPostedEvents(dlg.get());
    EXPECT_TRUE(asked);

    Text lastIp;
    std::size_t zones = 1;
    dlg->Worker().Run([&](Updater& updater) {
        lastIp = updater.m_strLastIp;
        zones = updater.CurrentSettings().zones.size();
    });
    EXPECT_EQ(lastIp, Text("qwe"));
    EXPECT_TRUE(dlg->m_bFirstTick);
    EXPECT_EQ(zones, 0u);
    // No config.ini in a fresh folder: said so, and no tick.
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_TRUE(MessageBox::Shown()[0].text.startsWith("Это первый запуск"))
        << MessageBox::Shown()[0].text.toStdString();
    EXPECT_FALSE(dlg->Timer1().isActive());

    EXPECT_FALSE(dlg->windowIcon().isNull());
    for (const int size : {16, 32, 48})
        EXPECT_EQ(dlg->windowIcon().pixmap(size, size).width(), size);
    EXPECT_EQ(dlg->focusWidget(), dlg->findChild<QPushButton*>("2")) << "the first tab stop, \"Выход\"";
}

// Only a config.ini that is not there makes a first start. One that is
// there but cannot be read holds the user's settings: the window says why it
// could not read it, and neither greets a new user nor asks for the sites.
TEST_F(StartupTest, OnlyAMissingSettingsFileIsAFirstStart)
{
    const auto makeFolder = [] { ASSERT_TRUE(QDir().mkdir("config.ini")); };
    const auto makeFifo = [] { ASSERT_EQ(::mkfifo("config.ini", 0600), 0); };
    const auto makeTooLarge = [] { WriteWorkFile("config.ini", std::string(1024 * 1024 + 1, ' ')); };
    const auto makeUnreadable = [] {
        WriteWorkFile("config.ini", "<user>u</user>");
        ASSERT_TRUE(QFile::setPermissions("config.ini", QFileDevice::WriteOwner));
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason; // nullptr: a first start
    };
    std::vector<Case> cases = {
        {"no file", [] {}, nullptr},
        {"a folder in its place", makeFolder, ": это папка, а не файл."},
        {"a pipe in its place", makeFifo, ": это не обычный файл, а канал, сокет или устройство."},
        {"larger than the limit", makeTooLarge, ": больше 1 МиБ"},
    };
    // Root reads a file whatever its mode.
    if (::geteuid() != 0)
        cases.push_back({"no permission to read it", makeUnreadable, ": нет прав на чтение."});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove("config.ini");
        QDir().rmdir("config.ini");
        MessageBox::ClearShown();
        NewDialog();
        c.make();

        int sitesDialogs = 0;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&sitesDialogs] {
            if (auto* sites = qobject_cast<CExtraSettingsDlg*>(QApplication::activeModalWidget())) {
                ++sitesDialogs;
                sites->reject();
            }
        });
        answer.start(10);
        dlg->OnInitDialog();
        dlg->FinishPendingWork();
        QCoreApplication::sendPostedEvents(dlg.get());
        answer.stop();

        ASSERT_EQ(MessageBox::Shown().size(), 1u);
        const QString text = MessageBox::Shown()[0].text;
        EXPECT_FALSE(dlg->Timer1().isActive());
        EXPECT_EQ(dlg->m_lstZones->count(), 0);
        if (!c.reason) {
            EXPECT_TRUE(text.startsWith("Это первый запуск")) << text.toStdString();
            EXPECT_EQ(sitesDialogs, 1);
            continue;
        }
        EXPECT_EQ(sitesDialogs, 0);
        // What, the file and why, then what to do; in Russian but for the path.
        const QStringList lines = text.split('\n');
        ASSERT_EQ(lines.size(), 4) << text.toStdString();
        EXPECT_EQ(lines[0], "Ошибка чтения файла конфигураций");
        EXPECT_TRUE(lines[1].startsWith(WorkDir() + "/config.ini: ")) << text.toStdString();
        EXPECT_TRUE(lines[1].contains(c.reason)) << text.toStdString();
        EXPECT_EQ(lines[2], "");
        EXPECT_FALSE(lines[3].isEmpty());
        EXPECT_FALSE(QString(text).remove(WorkDir() + "/config.ini").contains(QRegularExpression("[A-Za-z]")))
            << text.toStdString();
        EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::None);
    }
    QFile::remove("config.ini");
    QDir().rmdir("config.ini");
}

// Runs check on the modal window that action opens, then closes it.
template <typename Action, typename Check> bool OpensModal(Action action, Check check)
{
    bool opened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = true;
            check(modal);
            modal->close();
        }
    });
    action();
    return opened;
}

TEST_F(StartupTest, TheAboutEntryEndsTheDialogsMenuAndOpensTheAboutBox)
{
    const std::unique_ptr<QMenu> menu(dlg->CreateContextMenu());
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
    QAction* about = actions.back();
    EXPECT_EQ(about->text(), "&About Quellor...");

    bool isAboutBox = false;
    EXPECT_TRUE(OpensModal([&] { about->trigger(); },
                           [&](QWidget* modal) { isAboutBox = dynamic_cast<CAboutDlg*>(modal) != nullptr; }));
    EXPECT_TRUE(isAboutBox);

    // The window menu's command id, whatever its low four bits; other
    // commands open nothing.
    EXPECT_TRUE(OpensModal([&] { dlg->OnSysCommand(0x0013); }, [](QWidget*) {}));
    EXPECT_FALSE(OpensModal([&] { dlg->OnSysCommand(0xF060); }, [](QWidget*) {}));
    QApplication::processEvents();
}

TEST(AboutBoxTest, ShowsTheVersionTheIconAndOk)
{
    CAboutDlg about;
    const QFontMetricsF metrics(about.font());
    const double baseX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    EXPECT_EQ(about.windowTitle(), "Dynamic Corvinet");
    EXPECT_LE(std::abs(about.width() - 235 * baseX / 4), 1.0);
    EXPECT_LE(std::abs(about.height() - 55 * metrics.height() / 8), 1.0);
    EXPECT_FALSE(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    auto* version = about.findChild<QLabel*>("labelVersion");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Quellor Version 1.0");
    EXPECT_EQ(version->textFormat(), Qt::PlainText);
    auto* description = about.findChild<QLabel*>("labelDescription");
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->text().contains("1.0"));
    auto* icon = about.findChild<QLabel*>("icon");
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());

    auto* ok = about.findChild<QPushButton*>("1");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    QSignalSpy finished(&about, &QDialog::finished);
    about.show();
    ok->click();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

// The program icon reads its images only when one is first drawn; it must
// then draw as an icon holding those images from the start would, at every
// size and state, in every copy of it.
TEST(ProgramIconTest, DrawsAsTheIconOfItsImagesWould)
{
    QIcon images;
    for (const char* file : {res::kIconResource, res::kIconSizes[0], res::kIconSizes[1], res::kIconSizes[2]})
        images.addPixmap(QPixmap::fromImage(QImageReader(QString::fromLatin1(file), "png").read()));
    ASSERT_EQ(images.availableSizes().size(), 4);

    const QIcon icon = ProgramIcon();
    EXPECT_FALSE(icon.isNull());
    QIcon copy = icon;
    copy.detach(); // a copy of its own, as Qt makes before changing one
    for (const QIcon* subject : {&icon, static_cast<const QIcon*>(&copy)}) {
        EXPECT_EQ(subject->availableSizes(), images.availableSizes());
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 300}) {
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Selected}) {
                const QSize wanted(size, size);
                EXPECT_EQ(subject->actualSize(wanted, mode), images.actualSize(wanted, mode)) << size;
                EXPECT_EQ(subject->pixmap(wanted, mode).toImage(), images.pixmap(wanted, mode).toImage())
                    << size << " mode " << mode;
            }
        }
    }
    QImage drawn(40, 40, QImage::Format_ARGB32_Premultiplied);
    QImage expected = drawn;
    drawn.fill(Qt::transparent);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        icon.paint(&painter, QRect(4, 4, 32, 32));
    }
    {
        QPainter painter(&expected);
        images.paint(&painter, QRect(4, 4, 32, 32));
    }
    EXPECT_EQ(drawn, expected);
}

} // namespace
