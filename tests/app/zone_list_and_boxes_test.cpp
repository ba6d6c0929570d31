// The zone list's order and deletion, single-line boxes and pasted lines,
// and the two file error messages of a save, through the window.

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/codepage.h"
#include "core/config_text.h"
#include "tests/app/support.h"
#include "tests/core/failing_file_ops.h"
#include "window/extra_settings_dlg.h"

namespace {

class ZoneListAndBoxesTest : public DialogTest {
protected:
    // Saves the form with valid numeric fields and waits for the read-back.
    void Save()
    {
        dlg->m_edtPeriod->setText("5");
        dlg->m_edtLogSize->setText("64");
        dlg->m_edtNotify->setText("3");
        dlg->SaveConfig();
        dlg->FinishPendingWork();
    }

    QStringList SavedZones() const
    {
        QStringList names;
        for (const Text& zone : ParseConfigText(ConfigTextFromFile(ReadWorkFile("config.ini"))).zones)
            names << QString::fromStdString(AnsiToUtf8(zone));
        return names;
    }

    void Paste(QLineEdit* box, const QString& clip)
    {
        QGuiApplication::clipboard()->setText(clip);
        box->paste();
    }
};

TEST_F(ZoneListAndBoxesTest, TheListAndTheSavedNumberingFollowOneAlphabeticalOrder)
{
    const QStringList alphabetical{"alpha.example", "Beta.example", "gamma.example", "ёлка.рф",
                                   "ель.рф",        "Жук.рф",       "яхта.рф"};
    // Added in reverse, one by one and as a batch, as a download or a read adds them.
    for (auto it = alphabetical.rbegin(); it != alphabetical.rend(); ++it)
        dlg->m_lstZones->addItem(*it);
    EXPECT_EQ(ZoneList(), alphabetical);
    dlg->m_lstZones->clear();
    QStringList reversed(alphabetical.rbegin(), alphabetical.rend());
    dlg->m_lstZones->addItems(reversed);
    EXPECT_EQ(ZoneList(), alphabetical);

    Save();
    EXPECT_EQ(SavedZones(), alphabetical);
    // Read back: zone0 is the alphabetically first, and the list shows the same order.
    EXPECT_EQ(ZoneList(), alphabetical);
}

TEST_F(ZoneListAndBoxesTest, AfterADeletionNoNameIsSelected)
{
    dlg->m_lstZones->addItems({"a.example", "b.example", "c.example"});
    dlg->m_lstZones->setCurrentRow(1);
    QPushButton* remove = dlg->findChild<QPushButton*>("1022");
    ASSERT_NE(remove, nullptr);

    remove->click();
    EXPECT_EQ(ZoneList(), (QStringList{"a.example", "c.example"}));
    EXPECT_TRUE(dlg->m_lstZones->selectedItems().isEmpty());
    // A second click has nothing to delete.
    remove->click();
    EXPECT_EQ(ZoneList(), (QStringList{"a.example", "c.example"}));

    // A selection made before names are added stays on its name.
    dlg->m_lstZones->setCurrentRow(1);
    dlg->m_lstZones->addItem("b.example");
    ASSERT_EQ(dlg->m_lstZones->selectedItems().size(), 1);
    EXPECT_EQ(dlg->m_lstZones->selectedItems().first()->text(), "c.example");
}

TEST_F(ZoneListAndBoxesTest, ASingleLineBoxKeepsOnlyTheFirstLineOfAPasteAndNothingThatReadsAsATag)
{
    const struct {
        const char* before;
        int cursor;
        const char* clip;
        const char* after;
    } cases[] = {
        {"", 0, "bob\n<zone0>evil.example</zone0>", "bob"},
        {"", 0, "bob\r\n<zone0>evil.example</zone0>\r\n", "bob"},
        {"", 0, "bob\rsecond", "bob"},
        {"abcd", 2, "X\r\nY", "abXcd"},
        {"abcd", 4, "\nY", "abcd"},
    };
    for (QLineEdit* box : {dlg->m_edtUser, dlg->m_edtPassword, dlg->m_edtPeriod}) {
        for (const auto& c : cases) {
            box->setText(c.before);
            box->setCursorPosition(c.cursor);
            Paste(box, QString::fromUtf8(c.clip));
            EXPECT_EQ(box->text(), QString::fromUtf8(c.after)) << box->objectName().toStdString() << " " << c.clip;
        }
    }

    // Other control characters: the user and password boxes refuse the paste.
    for (QLineEdit* box : {dlg->m_edtUser, dlg->m_edtPassword}) {
        for (const char* clip : {"a\tb",
                                 "a\x01"
                                 "b",
                                 "a\x7F"}) {
            box->setText("kept");
            Paste(box, QString::fromUtf8(clip));
            EXPECT_EQ(box->text(), "kept") << box->objectName().toStdString();
        }
    }

    // "<" and ">" would read as a tag in config.ini: the boxes stored as typed
    // refuse them, the sites' too; the password is stored sealed and takes them.
    CExtraSettingsDlg sites(ExtraSettings{}, dlg.get());
    for (QLineEdit* box : {dlg->m_edtUser, sites.m_edtCheckHost, sites.m_edtServiceHost}) {
        for (const char* clip : {"x<zone0>evil.example</zone0>", "a<b", "a>b"}) {
            box->setText("kept");
            Paste(box, QString::fromUtf8(clip));
            EXPECT_EQ(box->text(), "kept") << box->objectName().toStdString() << " " << clip;
        }
    }
    dlg->m_edtPassword->clear();
    Paste(dlg->m_edtPassword, "p<a>ss");
    EXPECT_EQ(dlg->m_edtPassword->text(), "p<a>ss");

    // What a save writes holds no forged line.
    dlg->m_edtUser->clear();
    Paste(dlg->m_edtUser, "bob\n<zone0>evil.example</zone0>");
    Save();
    const std::string file = ReadWorkFile("config.ini");
    EXPECT_NE(file.find("<user>bob</user>\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("evil"), std::string::npos) << file;
    EXPECT_TRUE(SavedZones().isEmpty());
}

TEST_F(ZoneListAndBoxesTest, ASaveTellsAFullDiskFromAnotherWriteError)
{
    const QString path = WorkDir() + "/config.ini";
    const struct {
        FileStep step;
        int error;
        QString text;
    } cases[] = {
        {FileStep::Write, ENOSPC, "Disk full while accessing " + path + "."},
        {FileStep::Write, EDQUOT, "Disk full while accessing " + path + "."},
        {FileStep::Fsync, EIO, "Disk full while accessing " + path + "."},
        {FileStep::Close, EIO, "Disk full while accessing " + path + "."},
        {FileStep::Write, EIO, "An unknown error occurred while accessing " + path + "."},
    };
    for (const auto& c : cases) {
        MessageBox::ClearShown();
        {
            const ScopedFailingFileOps failing(c.step, c.error);
            Save();
        }
        ASSERT_EQ(MessageBox::Shown().size(), 1u) << StepName(c.step);
        EXPECT_EQ(MessageBox::Shown()[0].text, c.text) << StepName(c.step);
        EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Stop) << StepName(c.step);
    }
}

} // namespace
