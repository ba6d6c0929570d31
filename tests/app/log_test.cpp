#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include "core/codepage.h"
#include "tests/app/fake_tray.h"
#include "tests/app/support.h"

namespace {

QByteArray ReadFile(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LogTest : public DialogTest {
protected:
    FakeTray* InstallTray()
    {
        auto tray = std::make_unique<FakeTray>();
        FakeTray* raw = tray.get();
        dlg->SetTray(std::move(tray));
        return raw;
    }
};

TEST_F(LogTest, EntriesAccumulateInTheBoxWithTheirBlanks)
{
    dlg->AddLogEntry(Ansi("Ваш IP:"), "10.0.0.1", "", 0);
    dlg->AddLogEntry("first", "", "", 2);
    m_clock->Set([] { std::tm t{}; t.tm_year = 126; t.tm_mon = 11; t.tm_mday = 1; t.tm_hour = 23; t.tm_min = 0; t.tm_sec = 9; return t; }());
    dlg->AddLogEntry("a", "b", "c", 1);

    const Text expected = Ansi("03/15/12 09:05:07 - Ваш IP: 10.0.0.1  \r\n") + "03/15/12 09:05:07 - first   \r\n"
                          + "12/01/26 23:00:09 - a b c \r\n";
    EXPECT_EQ(dlg->LogText(), expected);
}

TEST_F(LogTest, LogFileFollowsTheBoxOnlyWhileTheLogSizeIsSet)
{
    dlg->m_nLogSizeKb = 0;
    dlg->AddLogEntry("quiet", "", "", 0);
    EXPECT_FALSE(QFile::exists("log.inf"));

    dlg->m_nLogSizeKb = 5;
    dlg->AddLogEntry(Ansi("Получен IP"), "a.ru", "1.2.3.4", 0);
    // Binary, Windows-1251, exactly the box's text.
    EXPECT_EQ(ReadFile("log.inf").toStdString(), dlg->LogText().bytes());
    EXPECT_EQ(ReadFile("log.inf").toStdString(), Ansi("03/15/12 09:05:07 - quiet   \r\n03/15/12 09:05:07 - Получен IP a.ru 1.2.3.4 \r\n").bytes());

    // Switching the file off leaves the last version as it was.
    const QByteArray before = ReadFile("log.inf");
    dlg->m_nLogSizeKb = 0;
    dlg->AddLogEntry("later", "", "", 0);
    EXPECT_EQ(ReadFile("log.inf"), before);
}

TEST_F(LogTest, AnUnwritableLogFileStillLeavesTheEntryInTheBox)
{
    QDir().mkdir("log.inf"); // a folder where the file should be
    dlg->m_nLogSizeKb = 1;
    dlg->AddLogEntry("still", "here", "", 2);
    EXPECT_EQ(dlg->LogText(), Text("03/15/12 09:05:07 - still here  \r\n"));
    EXPECT_TRUE(QFileInfo("log.inf").isDir());
}

TEST_F(LogTest, OverTheLimitEachEntryReplacesTheOldestLine)
{
    dlg->m_nLogSizeKb = 2;
    // 2,100 characters in 21 lines of 100.
    Text text;
    for (int i = 0; i < 21; ++i)
        text += Text::format("%02d", i) + Text(std::string(96, 'x')) + "\r\n";
    ASSERT_EQ(text.length(), 2100);
    dlg->SetLogText(text);

    dlg->AddLogEntry("new", "", "", 0);
    const Text after = dlg->LogText();
    EXPECT_EQ(after.mid(0, 2), Text("01"));
    const Text entry("03/15/12 09:05:07 - new   \r\n");
    EXPECT_EQ(after.length(), 2100 - 100 + entry.length());
    EXPECT_EQ(after.mid(after.length() - entry.length(), entry.length()), entry);

    // Far over the limit (the size was lowered): still only one line per entry.
    dlg->m_nLogSizeKb = 1;
    dlg->AddLogEntry("next", "", "", 0);
    EXPECT_EQ(dlg->LogText().mid(0, 2), Text("02"));
}

TEST_F(LogTest, WithLogSizeZeroTheWindowKeepsAboutOneKilobyte)
{
    dlg->m_nLogSizeKb = 0;
    for (int i = 0; i < 200; ++i)
        dlg->AddLogEntry("entry", Text::format("%03d", i), "", 0);
    const int length = dlg->LogText().length();
    EXPECT_GT(length, 1024 - 40);
    EXPECT_LE(length, 1024 + 40);
    EXPECT_FALSE(QFile::exists("log.inf"));
}

TEST_F(LogTest, WhatTheUserTypedIntoTheBoxIsPartOfTheLog)
{
    dlg->m_edtLog->setPlainText(QString::fromUtf8("заметка\nвторая"));
    dlg->AddLogEntry("x", "", "", 0);
    EXPECT_EQ(dlg->LogText(), Ansi("заметка\r\nвторая03/15/12 09:05:07 - x   \r\n"));
}

TEST_F(LogTest, TheBoxIsNotScrolledByNewEntries)
{
    dlg->m_nLogSizeKb = 100;
    dlg->resize(400, 200);
    dlg->show();
    for (int i = 0; i < 60; ++i) {
        dlg->AddLogEntry("line", Text::format("%i", i), "", 0);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dlg->m_edtLog->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(dlg->m_edtLog->toPlainText().startsWith("03/15/12 09:05:07 - line 0"));
}

TEST_F(LogTest, TheBoxShowsEveryEntryOnceTheWindowGetsToDraw)
{
    dlg->AddLogEntry(Ansi("Получен IP"), "a.ru", "1.2.3.4", 0);
    dlg->AddLogEntry("IP", "a.ru", Ansi("изменен"), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->m_edtLog->toPlainText(),
              QString::fromUtf8("03/15/12 09:05:07 - Получен IP a.ru 1.2.3.4 \n03/15/12 09:05:07 - IP a.ru изменен \n"));
}

TEST_F(LogTest, TypingIntoTheBoxNeverLosesAnEntryNotYetShown)
{
    dlg->show();
    dlg->AddLogEntry("waiting", "", "", 0);
    // A key reaches the box before it was refilled.
    QTest::keyClick(dlg->m_edtLog, Qt::Key_Z);
    EXPECT_EQ(dlg->LogText(), Text("z03/15/12 09:05:07 - waiting   \r\n"));
    dlg->AddLogEntry("next", "", "", 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->LogText(), Text("z03/15/12 09:05:07 - waiting   \r\n03/15/12 09:05:07 - next   \r\n"));
    EXPECT_EQ(dlg->m_edtLog->toPlainText(), "z03/15/12 09:05:07 - waiting   \n03/15/12 09:05:07 - next   \n");
}

TEST_F(LogTest, BalloonsOnlyInTheTrayForNoticeableLevels)
{
    FakeTray* tray = InstallTray();
    dlg->m_nNotifySeconds = 5;

    dlg->AddLogEntry("visible", "window", "", 2);
    EXPECT_TRUE(tray->balloons.empty());

    dlg->m_bInTray = true;
    dlg->AddLogEntry("record", "only", "", 0);
    EXPECT_TRUE(tray->balloons.empty());

    dlg->AddLogEntry(Ansi("Обновление"), "a.ru", Ansi("запущено..."), 1);
    ASSERT_EQ(tray->balloons.size(), 1u);
    EXPECT_EQ(tray->balloons[0].title, "Dynamic Corvinet");
    EXPECT_EQ(tray->balloons[0].text, "03/15/12 09:05:07 - Обновление a.ru"); // the third part stays out
    EXPECT_EQ(tray->balloons[0].timeoutMs, 5000);

    dlg->m_nNotifySeconds = 0;
    dlg->AddLogEntry("failure", "", "", 2);
    EXPECT_EQ(tray->balloons.size(), 1u);
}

TEST_F(LogTest, BalloonTextIsCutAt255Characters)
{
    FakeTray* tray = InstallTray();
    dlg->m_nNotifySeconds = 3;
    dlg->m_bInTray = true;
    dlg->AddLogEntry(Text(std::string(400, 'z')), "tail", "", 1);
    ASSERT_EQ(tray->balloons.size(), 1u);
    EXPECT_EQ(tray->balloons[0].text.size(), 255u);
    // The log itself keeps the whole entry.
    EXPECT_NE(dlg->LogText().find("tail"), -1);
}

} // namespace
