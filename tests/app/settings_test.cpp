// The settings form: filled from config.ini, checked and saved into it, and
// the message boxes a file problem brings.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <cerrno>
#include <optional>

#include "core/codepage.h"
#include "core/password_store.h"
#include "tests/app/support.h"
#include "tests/config_files.h"
#include "tests/core/failing_file_ops.h"
#include "tests/core/file_size_limit.h"

namespace {

// Drives the settings dialog through loading and saving config.ini, and compares four things after
// each step: the form's widgets, the settings in force, the file on disk and the recorded message
// boxes. A load or save may leave work queued, so each test calls FinishPendingWork before it
// looks at results. The first-tick timer doubles as evidence: a successful load starts it at 50
// ms, so tests first stop it or set it to 600000 ms to see whether a load took place. The failure
// tests make reading, writing or key creation fail and check what survives.
const char* const kReadError = "Ошибка чтения файла конфигураций";

class SettingsTest : public DialogTest {
protected:
    // Absolute, because the error boxes quote the full path.
    QString ConfigPath() const { return QDir(WorkDir()).absoluteFilePath("config.ini"); }

    // The form as a user would leave it before pressing the save button.
    void FillForm()
    {
        dlg->m_edtUser->setText("bob");
        dlg->m_edtPassword->setText("s3cret");
        dlg->m_edtPeriod->setText("7");
        dlg->m_edtLogSize->setText("100");
        dlg->m_edtNotify->setText("5");
        dlg->m_chkHide->setChecked(true);
        dlg->m_lstZones->clear();
        // Added in reverse order, so that finding a.ru before b.ru later shows that the zones were
        // sorted.
        dlg->m_lstZones->addItem("b.ru");
        dlg->m_lstZones->addItem("a.ru");
    }
};

// One config.ini text and what the form must show after loading it. The password is in
// Windows-1251 bytes, as the core holds it, and is converted to UTF-8 for the comparison with the
// widget.
struct LoadCase {
    const char* name;
    std::string file;
    std::string password;
    int check, notify, logSize;
    bool hideTicked;
    QStringList zones;
};

// How the file is read is the core's (ConfigTest); here, how the form shows
// what was read.
TEST_F(SettingsTest, LoadFillsTheFormAndStartsTheFirstTick)
{
    const std::string sealed = *ProtectPassword("\xCF\xE0\xF0\xEE\xEB\xFC"); // "Пароль"

    // Fields absent from the file load as 0 or empty. Zones are read by consecutive number: with
    // zone0, zone1, zone2 and zone4 present, the gap at 3 ends the list and "q" is not shown. Only
    // hide 1 ticks the box, so 2 leaves it clear. A period of -1 is shown as it stands, although a
    // save would refuse it; the range is checked when the form is taken, not when it is filled.
    const LoadCase cases[] = {
        {"CR LF, plain password", kKnownFile, "plain", 5, 3, 100, true, {"a.ru", "b.ru"}},
        {"protected password",
         "<pwd>" + sealed + "</pwd><hide>0</hide>",
         "\xCF\xE0\xF0\xEE\xEB\xFC",
         0,
         0,
         0,
         false,
         {}},
        {"zones sorted in the list",
         "<zone0>z.ru</zone0>x<zone1>m.ru</zone1><zone2>a.ru</zone2><zone4>q</zone4>",
         "",
         0,
         0,
         0,
         false,
         {"a.ru", "m.ru", "z.ru"}},
        {"hide 2 hides nothing", "<hide>2</hide><check_t>-1</check_t>", "", -1, 0, 0, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the timer the previous case started, so that an active one below comes from this
        // load.
        dlg->KillTimer1();
        LoadConfigFile(c.file);
        EXPECT_EQ(dlg->m_edtPassword->text().toStdString(), AnsiToUtf8(c.password));
        EXPECT_EQ(dlg->m_chkHide->isChecked(), c.hideTicked);
        EXPECT_EQ(ZoneList(), c.zones);
        // A load fills both the integer members and the edit texts; the two are separate copies,
        // so both are checked.
        EXPECT_EQ(dlg->m_nPeriodField, c.check);
        EXPECT_EQ(dlg->m_nLogSizeField, c.logSize);
        EXPECT_EQ(dlg->m_nNotifyField, c.notify);
        EXPECT_EQ(dlg->m_edtPeriod->text(), QString::number(c.check));
        EXPECT_EQ(dlg->m_edtLogSize->text(), QString::number(c.logSize));
        EXPECT_EQ(dlg->m_edtNotify->text(), QString::number(c.notify));
        EXPECT_TRUE(dlg->Timer1().isActive());
        EXPECT_EQ(dlg->Timer1().interval(), 50);
    }
    LoadConfigFile("<user>\xE8\xE2\xE0\xED</user>"); // "иван" in Windows-1251
    EXPECT_EQ(dlg->m_edtUser->text(), QString::fromUtf8("иван"));
    EXPECT_TRUE(MessageBox::Shown().empty());
    dlg->KillTimer1();
}

TEST_F(SettingsTest, AMissingFileIsReportedAndChangesNothingElse)
{
    const struct {
        const char* name;
        bool folder; // a folder in the file's place is no file either
    } cases[] = {{"no file", false}, {"a folder named config.ini", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::ClearShown();
        if (c.folder) {
            ASSERT_TRUE(QDir(WorkDir()).mkdir("config.ini"));
        }
        // Leaves a mark in each place a load would touch: a user name, a zone and a timer whose
        // ten-minute interval cannot be mistaken for the 50 ms first tick.
        dlg->m_edtUser->setText("kept");
        dlg->m_lstZones->addItem("old.ru");
        dlg->SetTimer1(600000);

        dlg->LoadConfig();
        dlg->FinishPendingWork();

        ASSERT_EQ(MessageBox::Shown().size(), 1u);
        // Only the first line is fixed text to compare; the lines after it are left out.
        EXPECT_EQ(MessageBox::Shown()[0].text.section('\n', 0, 0), QString(kReadError));
        EXPECT_EQ(MessageBox::Shown()[0].caption, MessageBox::ProgramCaption());
        EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::None);
        EXPECT_EQ(dlg->m_edtUser->text(), "kept");
        // The user name stays, but the zone list is emptied even though nothing was read.
        EXPECT_EQ(dlg->m_lstZones->count(), 0);
        // The timer is neither started nor stopped.
        EXPECT_TRUE(dlg->Timer1().isActive());
        EXPECT_EQ(dlg->Timer1().interval(), 600000);
    }
    dlg->KillTimer1();
}

TEST_F(SettingsTest, AReadErrorStopsTheLoadBeforeAnythingIsApplied)
{
    dlg->m_edtUser->setText("kept");
    dlg->m_lstZones->addItem("old.ru");
    // Opens as a regular file, then fails to read: memory at address 0.
    ASSERT_TRUE(QFile::link("/proc/self/mem", "config.ini"));

    dlg->LoadConfig();
    dlg->FinishPendingWork();

    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    // A file that opens but fails to read gets the general access error with the Stop icon, unlike
    // a missing file, whose box has its own text and no icon.
    EXPECT_EQ(MessageBox::Shown()[0].text, "An unknown error occurred while accessing " + ConfigPath() + ".");
    EXPECT_EQ(MessageBox::Shown()[0].caption, MessageBox::ProgramCaption());
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Stop);
    EXPECT_EQ(dlg->m_edtUser->text(), "kept");
    // The zones went with the settings that could not be read.
    EXPECT_EQ(dlg->m_lstZones->count(), 0);
    EXPECT_FALSE(dlg->Timer1().isActive());
}

TEST_F(SettingsTest, SaveWritesTheFormReadsItBackAndRestartsTheTick)
{
    FillForm();
    // A long interval, so that the 50 ms found after the save proves the timer was restarted and
    // not merely left running.
    dlg->SetTimer1(600000);
    dlg->SaveConfig();
    dlg->FinishPendingWork();

    EXPECT_TRUE(MessageBox::Shown().empty());
    const std::string file = ReadWorkFile("config.ini");
    // Anchored at both ends, so the fields, their order and the line breaks between them are all
    // fixed, and no host lines may appear. The password is captured, since its sealed text cannot
    // be predicted.
    const QRegularExpression layout(
        "^<user>bob</user>\r\n<pwd>(cv1:[A-Za-z0-9+/=]+)</pwd>\r\n<check_t>7</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n"
        "<hide>1</hide>\r\n<log_size>100</log_size>\r\n<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>$");
    const QRegularExpressionMatch match = layout.match(QString::fromStdString(file));
    ASSERT_TRUE(match.hasMatch()) << file;
    // Unsealing the captured text gives back what was typed, while the next check makes sure the
    // typed text itself is nowhere in the file.
    EXPECT_EQ(UnprotectPassword(match.captured(1).toStdString()), "s3cret");
    EXPECT_EQ(file.find("s3cret"), std::string::npos);
    EXPECT_EQ(ModeOf(ConfigPath().toStdString()), 0600u);

    // Read back: the settings in force, the form refilled, the first tick.
    const Settings applied = Applied();
    // These values have gone from the form to the file and back, so they also show that the sealed
    // password is opened again on load.
    EXPECT_EQ(applied.user, Text("bob"));
    EXPECT_EQ(applied.password, Text("s3cret"));
    EXPECT_EQ(applied.checkMinutes, 7);
    EXPECT_EQ(applied.zones, (std::vector<Text>{"a.ru", "b.ru"}));
    EXPECT_EQ(dlg->m_edtPassword->text(), "s3cret");
    EXPECT_EQ(ZoneList(), (QStringList{"a.ru", "b.ru"}));
    EXPECT_TRUE(dlg->Timer1().isActive());
    EXPECT_EQ(dlg->Timer1().interval(), 50);

    // A second save of the same form gives the same file but for the fresh nonce.
    dlg->SaveConfig();
    dlg->FinishPendingWork();
    const std::string again = ReadWorkFile("config.ini");
    EXPECT_TRUE(layout.match(QString::fromStdString(again)).hasMatch()) << again;
    EXPECT_EQ(Applied().password, Text("s3cret"));
}

TEST_F(SettingsTest, ASaveFromTheFormKeepsTheHostsTheFormDoesNotShow)
{
    LoadConfigFile(kKnownFile
                   + "\r\n<check_host>127.0.0.1:8080</check_host>\r\n"
                     "<service_host>127.0.0.1:8081</service_host>");
    dlg->m_edtUser->setText("carol");
    dlg->SaveConfig();
    dlg->FinishPendingWork();
    const std::string file = ReadWorkFile("config.ini");
    // Comparing only the start and the end skips the sealed password in the middle. The start
    // shows the edit was saved; the end shows both hosts were carried over after the last zone.
    EXPECT_TRUE(file.starts_with("<user>carol</user>\r\n")) << file;
    EXPECT_TRUE(file.ends_with("<zone1>b.ru</zone1>\r\n<check_host>127.0.0.1:8080</check_host>\r\n"
                               "<service_host>127.0.0.1:8081</service_host>"))
        << file;
    // The form has no widget for the hosts, so the settings built from it must bring along the
    // loaded ones, or a save would drop them from the file.
    EXPECT_EQ(dlg->FormSettings().checkHost, Text("127.0.0.1:8080"));
    EXPECT_EQ(Applied().serviceHost, Text("127.0.0.1:8081"));
    dlg->KillTimer1();
}

// One input for one numeric field. The pointers to members pick the edit and the integer it is
// taken into, so a single loop can test all three fields.
struct FieldCase {
    QLineEdit* CUpdaterDlg::*field;
    const char* text;
    const char* message; // nullptr when the save goes through
    int CUpdaterDlg::*exchange;
    int exchanged;       // the exchange value afterwards
    const char* written; // the file's line for the field when the save goes through
};

TEST_F(SettingsTest, NumericFieldsAreTakenOrRefused)
{
    const char* integer = "Please enter an integer.";
    const char* period = "Please enter an integer between 0 and 120.";
    // Text that is no integer leaves the member at its loaded value, 5 for the period and 3 for
    // the notify time. A number outside the range is stored before it is refused, so 150 leaves
    // 150 behind. Overflow is clamped: 99999999999 becomes 2147483647, which is too large for the
    // period but accepted for the notify time, where even that value passes. A sign is accepted in
    // "+7", yet "+0" and "-0" are refused.
    const FieldCase cases[] = {
        {&CUpdaterDlg::m_edtPeriod, " 7 ", nullptr, &CUpdaterDlg::m_nPeriodField, 7, "<check_t>7</check_t>"},
        {&CUpdaterDlg::m_edtPeriod, "+7", nullptr, &CUpdaterDlg::m_nPeriodField, 7, "<check_t>7</check_t>"},
        {&CUpdaterDlg::m_edtPeriod, "0", nullptr, &CUpdaterDlg::m_nPeriodField, 0, "<check_t>0</check_t>"},
        {&CUpdaterDlg::m_edtPeriod, "7 min", integer, &CUpdaterDlg::m_nPeriodField, 5, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "+0", integer, &CUpdaterDlg::m_nPeriodField, 5, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "-0", integer, &CUpdaterDlg::m_nPeriodField, 5, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "", integer, &CUpdaterDlg::m_nPeriodField, 5, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "-5", period, &CUpdaterDlg::m_nPeriodField, -5, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "150", period, &CUpdaterDlg::m_nPeriodField, 150, nullptr},
        {&CUpdaterDlg::m_edtPeriod, "99999999999", period, &CUpdaterDlg::m_nPeriodField, 2147483647, nullptr},
        {&CUpdaterDlg::m_edtLogSize, "0", nullptr, &CUpdaterDlg::m_nLogSizeField, 0, "<log_size>0</log_size>"},
        {&CUpdaterDlg::m_edtLogSize, "10001", "Please enter an integer between 0 and 10000.",
         &CUpdaterDlg::m_nLogSizeField, 10001, nullptr},
        {&CUpdaterDlg::m_edtNotify, "99999999999", nullptr, &CUpdaterDlg::m_nNotifyField, 2147483647,
         "<notyfy_t>2147483647</notyfy_t>"},
        {&CUpdaterDlg::m_edtNotify, "5 s", integer, &CUpdaterDlg::m_nNotifyField, 3, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts the form, the members and the settings in force back to the known file, so that no
        // case sees what the one before it left.
        LoadConfigFile(kKnownFile);
        // The load has just started the timer; it is stopped so that only a successful save can
        // make it active again.
        dlg->KillTimer1();
        MessageBox::ClearShown();
        // Marks the save: "changed" reaches the settings in force only if every numeric field was
        // accepted, otherwise "bob" stays.
        dlg->m_edtUser->setText("changed");
        // The smart pointer has no ->* operator, so it is dereferenced before the member pointer
        // is applied.
        QLineEdit* edit = (*dlg).*c.field;
        edit->setText(c.text);
        // Clears any selection, so that the whole text being selected afterwards is the refusal's
        // doing, ready for the user to type over.
        edit->setCursorPosition(0);

        dlg->SaveConfig();
        dlg->FinishPendingWork();

        // Checked in refused cases too, because the integer member may have changed although the
        // settings in force did not.
        EXPECT_EQ((*dlg).*c.exchange, c.exchanged);
        const Settings applied = Applied();
        if (c.message) {
            ASSERT_EQ(MessageBox::Shown().size(), 1u);
            EXPECT_EQ(MessageBox::Shown()[0].text, QString(c.message));
            EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Exclamation);
            EXPECT_EQ(MessageBox::Shown()[0].caption, MessageBox::ProgramCaption());
            EXPECT_EQ(dlg->focusWidget(), edit);
            EXPECT_EQ(edit->selectedText(), edit->text());
            // Nothing written, nothing applied, no fresh tick.
            EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
            EXPECT_EQ(applied.user, Text("bob"));
            EXPECT_EQ(applied.checkMinutes, 5);
            EXPECT_EQ(applied.logSizeKb, 100);
            EXPECT_EQ(applied.notifySeconds, 3);
            EXPECT_FALSE(dlg->Timer1().isActive());
        } else {
            EXPECT_TRUE(MessageBox::Shown().empty());
            EXPECT_NE(ReadWorkFile("config.ini").find(std::string(c.written)), std::string::npos);
            EXPECT_EQ(applied.user, Text("changed"));
            EXPECT_TRUE(dlg->Timer1().isActive());
        }
    }
    dlg->KillTimer1();
}

TEST_F(SettingsTest, TakingStopsAtTheFirstRefusedField)
{
    // Values unlike the texts typed below, so that a member that was not taken can be recognised.
    dlg->m_nLogSizeField = 11;
    dlg->m_nNotifyField = 22;
    dlg->m_edtPeriod->setText("x");
    dlg->m_edtLogSize->setText("300");
    dlg->m_edtNotify->setText("400");
    EXPECT_FALSE(dlg->TakeNumericFields());
    // The fields are taken in the order period, log size, notify. The bad period ends the pass, so
    // the valid 300 and 400 are not taken and 11 and 22 remain.
    EXPECT_EQ(dlg->m_nLogSizeField, 11);
    EXPECT_EQ(dlg->m_nNotifyField, 22);
    EXPECT_EQ(dlg->focusWidget(), dlg->m_edtPeriod);

    // 120 is the upper limit of the period and is itself accepted.
    dlg->m_edtPeriod->setText("120");
    EXPECT_TRUE(dlg->TakeNumericFields());
    EXPECT_EQ(dlg->m_nPeriodField, 120);
    EXPECT_EQ(dlg->m_nLogSizeField, 300);
    EXPECT_EQ(dlg->m_nNotifyField, 400);
}

TEST_F(SettingsTest, AFailedWriteKeepsTheOldFileAndTheFormAndSaysSo)
{
    WriteWorkFile("config.ini", kKnownFile);
    FillForm();
    // The key exists before the limit, so only config.ini is being written.
    ASSERT_TRUE(ProtectPassword("warm-up"));
    {
        // Too small for the settings text, so writing it fails. The block keeps the limit to the
        // save alone and ends before the checks.
        FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        dlg->SaveConfig();
        dlg->FinishPendingWork();
    }
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    // No half-written or temporary file may be left beside the old one.
    EXPECT_EQ(QDir(WorkDir()).entryList(QDir::Files), QStringList{"config.ini"});
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_EQ(MessageBox::Shown()[0].text, "An unknown error occurred while accessing " + ConfigPath() + ".");
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Stop);
    // No read-back: the form stays as typed and no tick starts.
    EXPECT_EQ(dlg->m_edtPeriod->text(), "7");
    EXPECT_EQ(dlg->m_edtPassword->text(), "s3cret");
    EXPECT_EQ(ZoneList(), (QStringList{"a.ru", "b.ru"}));
    // The form's period of 7 is in force although it never reached the file, which still says 5:
    // applying the settings does not depend on the write succeeding.
    EXPECT_EQ(Applied().checkMinutes, 7);
    EXPECT_FALSE(dlg->Timer1().isActive());
}

// What the file system does to config.ini is the core's (ReadOnlyFolderTest,
// FolderInPlaceTest); the window shows the outcome: the old file read back
// into the form, or, with nothing to read back, the read error's box.
TEST_F(SettingsTest, ASaveConfigIniCannotTakeShowsWhatTheReadBackFound)
{
    // Each row gives the obstacle and the state after the failed save. The form is filled with 7
    // and "s3cret" and the old file holds 5 and "plain", so the values shown tell whether the
    // read-back replaced what was typed.
    const struct {
        const char* name;
        bool folder;     // config.ini is a folder; else an old file in a folder that takes no new file
        const char* box; // the first line of the box shown, or none
        QString period, password;
        QStringList zones;
        bool ticking;
    } cases[] = {
        {"a read-only folder", false, nullptr, "5", "plain", {"a.ru", "b.ru"}, true},
        {"a folder in the file's place", true, kReadError, "7", "s3cret", {}, false},
    };
    // The key folder lies inside the working folder here: make the key first.
    ASSERT_TRUE(ProtectPassword("warm-up"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBox::ClearShown();
        dlg->KillTimer1();
        // Empties the log, so that the write error found below belongs to this case and not to the
        // one before.
        dlg->Worker().Run([](Updater& updater) { updater.Log().ReplaceText(Text(), UINT64_MAX); });
        QFile::remove("config.ini");
        if (c.folder) {
            ASSERT_TRUE(QDir(WorkDir()).mkdir("config.ini"));
        } else {
            WriteWorkFile("config.ini", kKnownFile);
        }
        FillForm();
        {
            // A read-only folder takes no new file next to config.ini; the
            // old file itself is as it was.
            std::optional<ScopedFailingFileOps> readOnly;
            // A save first opens config.ini.tmp, so refusing that one file is enough to stop it.
            // The optional sets up the failure only for this case, and leaving the block removes
            // it.
            if (!c.folder)
                readOnly.emplace(FileStep::Open, EACCES, "config.ini.tmp");
            dlg->SaveConfig();
            dlg->FinishPendingWork();
        }

        // The write error is logged in both cases, even when no box appears. The log is kept in
        // Windows-1251, so the text searched for is converted first.
        EXPECT_NE(dlg->LogText().find(Ansi("Ошибка записи файла конфигураций config.ini")), -1);
        if (c.box) {
            ASSERT_EQ(MessageBox::Shown().size(), 1u);
            EXPECT_EQ(MessageBox::Shown()[0].text.section('\n', 0, 0), QString(c.box));
        } else {
            EXPECT_TRUE(MessageBox::Shown().empty());
        }
        EXPECT_EQ(dlg->m_edtPeriod->text(), c.period);
        EXPECT_EQ(dlg->m_edtPassword->text(), c.password);
        EXPECT_EQ(ZoneList(), c.zones);
        EXPECT_EQ(dlg->Timer1().isActive(), c.ticking);
    }
    dlg->KillTimer1();
}

TEST_F(SettingsTest, NoKeyNoSave)
{
    WriteWorkFile("config.ini", kKnownFile);
    // A regular file stands where the key's path needs a folder, so nothing can be created beneath
    // it and no key can be made.
    WriteWorkFile("blocker", "x");
    qputenv("XDG_CONFIG_HOME", (WorkDir() + "/blocker/xdg").toUtf8());
    FillForm();
    dlg->SaveConfig();
    dlg->FinishPendingWork();

    // The password is never written in the clear for want of a key.
    EXPECT_EQ(ReadWorkFile("config.ini"), kKnownFile);
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    // The box names the key's path and not config.ini, since the key is what could not be
    // accessed.
    EXPECT_EQ(MessageBox::Shown()[0].text,
              QString::fromStdString("An unknown error occurred while accessing " + PasswordKeyPath() + "."));
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Stop);
    // A save that stops for want of a key does not read the file back either, so no tick starts.
    EXPECT_FALSE(dlg->Timer1().isActive());
}

} // namespace
