// The log box: it shows the updater's log as it grows, and what the user
// types into it becomes part of the log. Balloons are the tray's (TrayTest).

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>

#include "core/codepage.h"
#include "tests/app/support.h"
#include "tests/open_files.h"
#include "window/log_box_text.h"

namespace {

class LogBoxTest : public DialogTest {
protected:
    QString Box() const { return dlg->m_edtLog->toPlainText(); }
    // The log text as the box shows it: UTF-8, LF line ends.
    QString LogAsBox() const { return QString::fromStdString(AnsiToUtf8(dlg->LogText())).replace("\r\n", "\n"); }
};

TEST_F(LogBoxTest, TheBoxShowsEveryEntryOnceTheWindowGetsToDraw)
{
    dlg->AddLogEntry(Ansi("Получен IP"), "a.ru", "1.2.3.4", 0);
    dlg->AddLogEntry("IP", "a.ru", Ansi("изменен"), 1);
    dlg->FinishPendingWork();
    EXPECT_EQ(
        Box(),
        QString::fromUtf8("03/15/12 09:05:07 - Получен IP a.ru 1.2.3.4 \n03/15/12 09:05:07 - IP a.ru изменен \n"));
    EXPECT_EQ(Box(), LogAsBox());
}

TEST_F(LogBoxTest, TheBoxFollowsTheLogThroughBatchDropsAndLogFileSizes)
{
    // The box is appended to entry by entry and starts afresh when old lines
    // go out; it must hold the log's text after every one.
    const int sizes[] = {0, 1, 2};
    int entry = 0;
    for (const int size : sizes) {
        SCOPED_TRACE(size);
        Apply([size](Settings& settings) { settings.logSizeKb = size; });
        for (int i = 0; i < 80; ++i, ++entry) {
            dlg->AddLogEntry("entry", Text::format("%04d", entry), Ansi("текст"), i % 3);
            dlg->FinishPendingWork();
            ASSERT_EQ(Box(), LogAsBox()) << "after entry " << entry;
            if (size != 0) {
                ASSERT_EQ(ReadWorkFile("log.inf"), dlg->LogText().bytes()) << "after entry " << entry;
            }
        }
    }
    EXPECT_TRUE(Box().endsWith(QString::fromUtf8("entry 0239 текст \n")));

    // Bursts that pass the limit while entries wait for the window: the
    // lines that go may be lines the box has not shown yet.
    Apply([](Settings& settings) { settings.logSizeKb = 1; });
    for (const int burst : {5, 30, 1, 60}) {
        for (int i = 0; i < burst; ++i, ++entry)
            dlg->AddLogEntry("burst", Text::format("%04d", entry), Ansi("текст"), 0);
        dlg->FinishPendingWork();
        ASSERT_EQ(Box(), LogAsBox()) << "after a burst of " << burst;
    }
}

TEST_F(LogBoxTest, EntriesAfterAMessageBoxReachTheBoxWhileTheBoxIsOpen)
{
    // No config.ini: reading it ends in a message box. An entry made after
    // the read must reach the log box while the message box waits for the
    // user: its own event loop delivers what comes after it.
    QString shownWhileOpen;
    MessageBox::SetHook([&](const ShownMessage&) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 2000 && !Box().contains("after"))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        shownWhileOpen = Box();
    });
    dlg->LoadConfig();
    dlg->AddLogEntry("after", "the", "box", 0);
    dlg->Worker().Run([](Updater&) {}); // both done, both waiting for the window
    QCoreApplication::sendPostedEvents(dlg.get());
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_TRUE(shownWhileOpen.contains("after the box"));
}

TEST_F(LogBoxTest, TheWindowShowsTheBoxAsItIsWhereverLinesLand)
{
    // Lines that land below the box's view are not drawn; the view on the
    // screen must still be what drawing the box afresh gives, whether new
    // lines land inside the view, across its edge or below it.
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QWidget* view = dlg->m_edtLog->viewport();
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        const QPoint at = view->mapTo(dlg.get(), QPoint(0, 0));
        return view->screen()->grabWindow(dlg->winId(), at.x(), at.y(), view->width(), view->height()).toImage();
    };
    int entry = 0;
    // One line at a time until the view is full, so that the text ends at
    // every height of the view, then bursts across its edge and below it.
    for (const int burst : {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 5, 20, 1}) {
        for (int i = 0; i < burst; ++i, ++entry)
            dlg->AddLogEntry("entry", Text::format("%04d", entry), Ansi("текст"), 0);
        dlg->FinishPendingWork();
        ASSERT_EQ(onScreen(), view->grab().toImage()) << "after entry " << entry;
    }
    EXPECT_GT(dlg->m_edtLog->verticalScrollBar()->maximum(), 0) << "the last lines landed below the view";
}

TEST_F(LogBoxTest, EntriesArrivingTogetherReachTheBoxInOneChange)
{
    // Every change of the box is drawn again; entries that come one right
    // after another go in together, once they stop coming for a moment.
    dlg->show();
    int changes = 0;
    QObject::connect(dlg->m_edtLog->document(), &QTextDocument::contentsChanged, [&changes] { ++changes; });
    QElapsedTimer arriving;
    arriving.start();
    for (int i = 0; i < 10; ++i) {
        dlg->AddLogEntry("entry", Text::format("%i", i), "", 0);
        dlg->Worker().Run([](Updater&) {});
        QCoreApplication::processEvents();
    }
    // A machine too slow to add ten entries well within the box's pause
    // proves nothing about it.
    if (arriving.elapsed() < 40) {
        EXPECT_EQ(changes, 0);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return Box() == LogAsBox(); }, 5000));
    EXPECT_TRUE(Box().endsWith("entry 9  \n"));
    EXPECT_GE(changes, 1);
}

TEST_F(LogBoxTest, BetweenOperationsTheWindowHoldsNoLogFileOpen)
{
    // The worker lets go of log.inf once an operation is through, so that
    // the folder's file system can be unmounted or remounted meanwhile.
    Apply([](Settings& settings) { settings.logSizeKb = 64; });
    dlg->AddLogEntry("one", "", "", 0);
    dlg->AddLogEntry("two", "", "", 0);
    dlg->FinishPendingWork();
    ASSERT_EQ(ReadWorkFile("log.inf"), dlg->LogText().bytes());
    EXPECT_FALSE(HoldsFileOpen("self", "log.inf"));
}

TEST_F(LogBoxTest, UndoTakesBackOnlyWhatTheUserTyped)
{
    dlg->show();
    dlg->AddLogEntry("one", "", "", 0);
    dlg->AddLogEntry("two", "", "", 0);
    dlg->FinishPendingWork();
    const Text entries = dlg->LogText();

    // Nothing typed: the program's lines are not the user's to undo.
    dlg->m_edtLog->setFocus();
    QTest::keyClick(dlg->m_edtLog, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dlg->LogText().bytes(), entries.bytes());
    EXPECT_EQ(Box(), LogAsBox());

    // Typed, then undone: the log is as it was.
    QTest::keyClick(dlg->m_edtLog, Qt::Key_Q);
    EXPECT_EQ(dlg->LogText().bytes(), (entries + "q").bytes());
    QTest::keyClick(dlg->m_edtLog, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(dlg->LogText().bytes(), entries.bytes());
}

TEST(LogTextForBox, EveryCharacterAndLineEndAsTheConversionGivesIt)
{
    std::string everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte += static_cast<char>(byte);
    const std::string cases[] = {
        "",        "03/15/12 09:05:07 - a b c \r\n", "\r\n\r\n", "lone\rcr", "\r\r\n", "ends in cr\r", "\n\r",
        everyByte, everyByte + "\r\n" + everyByte,
    };
    for (const std::string& bytes : cases) {
        const QString expected = QString::fromStdString(AnsiToUtf8(Text(bytes))).replace("\r\n", "\n");
        EXPECT_EQ(LogTextForBox(Text(bytes)), expected) << bytes;
    }
}

TEST_F(LogBoxTest, WhatTheUserTypedIntoTheBoxIsPartOfTheLog)
{
    Apply([](Settings& settings) { settings.logSizeKb = 64; });
    dlg->m_edtLog->setPlainText(QString::fromUtf8("заметка\nвторая"));
    dlg->AddLogEntry("x", "", "", 0);
    dlg->FinishPendingWork();
    const Text expected = Ansi("заметка\r\nвторая03/15/12 09:05:07 - x   \r\n");
    EXPECT_EQ(dlg->LogText(), expected);
    EXPECT_EQ(Box(), LogAsBox());
    // log.inf holds the typed text too once the log takes its next entry.
    dlg->AddLogEntry("y", "", "", 0);
    dlg->FinishPendingWork();
    EXPECT_EQ(ReadWorkFile("log.inf"), (expected + "03/15/12 09:05:07 - y   \r\n").bytes());
}

TEST_F(LogBoxTest, TypingOverTheLimitIsTrimmedWithTheNextEntry)
{
    Apply([](Settings& settings) { settings.logSizeKb = 1; });
    QString typed;
    for (int i = 0; i < 40; ++i)
        typed += QString("typed line %1 xxxxxxxxxxxxxxxxxxxxxxxx\n").arg(i, 2, 10, QChar('0'));
    ASSERT_GT(typed.size(), 1024);
    dlg->m_edtLog->setPlainText(typed);
    // The typing paused: the window put it back into the log.
    ASSERT_EQ(dlg->LogText().length(), 40 * 40);
    dlg->AddLogEntry("after", "typing", "", 0);
    dlg->FinishPendingWork();

    // Whole typed lines went in one batch, down to about 90 % of 1 KB; the
    // newest typed lines and the entry stayed.
    const Text log = dlg->LogText();
    const Text entry("03/15/12 09:05:07 - after typing  \r\n");
    EXPECT_EQ(log.length(), 22 * 40 + entry.length());
    EXPECT_EQ(log.mid(0, 14), Text("typed line 18 "));
    EXPECT_EQ(log.mid(log.length() - entry.length(), entry.length()), entry);
    EXPECT_EQ(Box(), LogAsBox());
    EXPECT_EQ(ReadWorkFile("log.inf"), log.bytes());
}

TEST_F(LogBoxTest, TheBoxIsNotScrolledByNewEntries)
{
    Apply([](Settings& settings) { settings.logSizeKb = 100; });
    dlg->resize(400, 200);
    dlg->show();
    for (int i = 0; i < 60; ++i) {
        dlg->AddLogEntry("line", Text::format("%i", i), "", 0);
        dlg->FinishPendingWork();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(dlg->m_edtLog->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(Box().startsWith("03/15/12 09:05:07 - line 0"));
    EXPECT_TRUE(Box().endsWith("03/15/12 09:05:07 - line 59  \n"));
}

TEST_F(LogBoxTest, TypingIntoTheBoxNeverLosesAnEntryNotYetShown)
{
    dlg->show();
    dlg->AddLogEntry("waiting", "", "", 0);
    // The entry is in the log, its event not yet delivered to the window.
    dlg->Worker().Run([](Updater&) {});
    // A key reaches the box before it shows the entry.
    QTest::keyClick(dlg->m_edtLog, Qt::Key_Z);
    EXPECT_EQ(dlg->LogText(), Text("z03/15/12 09:05:07 - waiting   \r\n"));
    dlg->AddLogEntry("next", "", "", 0);
    dlg->FinishPendingWork();
    EXPECT_EQ(dlg->LogText(), Text("z03/15/12 09:05:07 - waiting   \r\n03/15/12 09:05:07 - next   \r\n"));
    EXPECT_EQ(Box(), "z03/15/12 09:05:07 - waiting   \n03/15/12 09:05:07 - next   \n");
}

TEST_F(LogBoxTest, EveryFinishedLineIsSignalledForATerminalMirror)
{
    QStringList lines;
    QObject::connect(dlg.get(), &CUpdaterDlg::logEntryAdded, [&lines](const QString& line) { lines << line; });
    dlg->AddLogEntry(Ansi("Ваш IP:"), "10.0.0.1", "", 0);
    dlg->AddLogEntry("a", "b", "c", 2);
    dlg->FinishPendingWork();
    EXPECT_EQ(lines,
              (QStringList{QString::fromUtf8("03/15/12 09:05:07 - Ваш IP: 10.0.0.1  "), "03/15/12 09:05:07 - a b c "}));
}

} // namespace
