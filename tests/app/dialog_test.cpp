// The main dialog: its controls, keys and commands.

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

#include "tests/app/service_fixture.h"
#include "tests/app/support.h"
#include "window/dialog_units.h"

namespace {

// Dialog 102 as designed, in dialog units, in tab order.
struct ControlRow {
    const char* id; // empty for statics and group boxes
    const char* kind;
    const char* text;
    int x, y, width, height;
};

// Texts are compared character for character, so a changed caption in the dialog needs the same
// change here. Positions count from the dialog's corner, also for controls drawn inside a group
// box.
const ControlRow kDialog102[] = {
    {"2", "QPushButton", "Выход", 305, 236, 60, 14},
    {"1001", "QPushButton", "Получить IP", 305, 158, 59, 14},
    {"1002", "QPushButton", "Авторизация", 306, 179, 58, 14},
    {"1007", "QPlainTextEdit", "", 14, 147, 263, 114},
    {"1009", "QPushButton", "Синхр.IP зон", 305, 217, 60, 15},
    {"1010", "QPushButton", "Читать зоны", 305, 198, 59, 15},
    {"1013", "QLineEdit", "", 19, 43, 69, 12},
    {"", "QGroupBox", "Авторизация", 15, 19, 79, 71},
    {"", "QLabel", "Пользоватеь:", 20, 30, 48, 8},
    {"", "QLabel", "Пароль:", 20, 60, 28, 8},
    {"1014", "QLineEdit", "", 20, 71, 69, 12},
    {"", "QGroupBox", "Список автообновляемых зон", 265, 19, 114, 96},
    {"1019", "QListWidget", "", 274, 30, 95, 60},
    {"1020", "QLineEdit", "", 190, 44, 40, 12},
    {"", "QGroupBox", "Автообновление", 182, 19, 77, 46},
    {"", "QLabel", "Мин.", 234, 49, 17, 8},
    {"1021", "QPushButton", "Сохранить и применить", 191, 88, 61, 24},
    {"1022", "QPushButton", "Удалить", 328, 96, 46, 14},
    {"1023", "QPushButton", "Получить", 270, 96, 46, 14},
    {"1024", "QCheckBox", "Скр. при запуске.", 183, 73, 76, 10},
    {"1025", "QLineEdit", "", 112, 44, 40, 12},
    {"", "QGroupBox", "Лог операций", 7, 135, 276, 137},
    {"", "QLabel", "Размер лог файла:", 106, 30, 66, 8},
    {"", "QLabel", "Кб.", 156, 49, 12, 8},
    {"1026", "QLineEdit", "", 113, 94, 40, 12},
    {"", "QGroupBox", "Вспл.сообщение", 100, 70, 77, 45},
    {"", "QGroupBox", "Лог файл", 100, 19, 77, 46},
    {"", "QLabel", "Вр. отображения:", 109, 81, 60, 8},
    {"", "QLabel", "сек.", 156, 97, 15, 8},
    {"", "QLabel", "Период:", 205, 30, 28, 8},
    {"", "QLabel", "0 для отключения функции", 13, 117, 116, 10},
    {"", "QGroupBox", "Настройки", 7, 7, 380, 124},
};

// QAbstractButton covers both push buttons and check boxes. A list matches none of the casts and
// gives a null string, which compares equal to the empty text in its row.
QString TextOf(const QWidget* widget)
{
    if (auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(widget))
        return label->text();
    if (auto* group = qobject_cast<const QGroupBox*>(widget))
        return group->title();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(widget))
        return edit->toPlainText();
    return QString();
}

class MainDialogTest : public DialogTest {
protected:
    QWidget* Control(const char* id) const
    {
        auto* widget = dlg->findChild<QWidget*>(QString::fromLatin1(id));
        // ASSERT cannot be used in a function that returns a value, so a wrong id is reported here
        // before the caller gets the null pointer.
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
    QPushButton* Button(const char* id) const { return qobject_cast<QPushButton*>(Control(id)); }

    // A statics or group box, found by its text among the dialog's own children.
    QWidget* Unnamed(const char* kind, const QString& text) const
    {
        // Only direct children count, so labels inside composite widgets cannot match. The kind is
        // needed besides the text: "Авторизация" is both a button and a group box.
        for (QWidget* widget : dlg->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (widget->inherits(kind) && TextOf(widget) == text)
                return widget;
        return nullptr;
    }

    // Fills the three number fields with values in range, because the OK command checks them and
    // would otherwise show a message instead of ending the dialog. A test that needs a bad value
    // sets it after this call. The window is activated so that its fields can take the focus.
    void ShowWithValidFields()
    {
        dlg->m_edtPeriod->setText("5");
        dlg->m_edtLogSize->setText("64");
        dlg->m_edtNotify->setText("3");
        dlg->show();
        dlg->activateWindow();
    }

    // Gives the widget the focus first, since what Enter does depends on where the focus is. The
    // key goes to the widget itself and reaches the dialog only when the widget leaves it
    // unhandled.
    void PressIn(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, key, modifiers);
    }
};

TEST_F(MainDialogTest, EveryControlHasItsIdKindTextAndRectangle)
{
    // The conversion done by hand from the dialog font's own metrics.
    const QFontMetricsF metrics(dlg->font());
    // The horizontal base unit is the average width of the 52 letters; four dialog units make one
    // such width across, and eight make one font height down.
    const double baseX = metrics.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
    const double baseY = metrics.height();
    // One pixel of tolerance leaves the rounding open. With a base of 6, x = 305 gives 305 * 6 / 4
    // = 457.5, so both 457 and 458 pass and 459 does not.
    auto near = [&](int pixels, int units, double base, int divisor) {
        return std::abs(pixels - units * base / divisor) <= 1.0;
    };

    EXPECT_EQ(dlg->windowTitle(), "Dynamic Corvinet");
    EXPECT_TRUE(near(dlg->width(), 394, baseX, 4) && near(dlg->height(), 279, baseY, 8))
        << dlg->width() << "x" << dlg->height();

    for (const ControlRow& row : kDialog102) {
        const QString text = QString::fromUtf8(row.text);
        // A row with an id is looked up by object name, one without by its kind and text.
        QWidget* widget = *row.id ? dlg->findChild<QWidget*>(row.id) : Unnamed(row.kind, text);
        ASSERT_NE(widget, nullptr) << row.id << " " << row.text;
        SCOPED_TRACE(std::string(row.id) + " " + row.text);
        EXPECT_TRUE(widget->inherits(row.kind)) << widget->metaObject()->className();
        // geometry() is relative to the parent, so the rectangles below can be compared only while
        // each control sits directly in the dialog.
        EXPECT_EQ(widget->parentWidget(), dlg.get());
        EXPECT_EQ(TextOf(widget), text);
        if (!*row.id) {
            EXPECT_FALSE(widget->objectName().isEmpty()) << "a control without id still gets a name";
        }
        const QRect at = widget->geometry();
        EXPECT_TRUE(near(at.x(), row.x, baseX, 4) && near(at.y(), row.y, baseY, 8)
                    && near(at.width(), row.width, baseX, 4) && near(at.height(), row.height, baseY, 8))
            << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    }
}

TEST_F(MainDialogTest, TheFontStandsInForEightPointMsSansSerif)
{
    // QFontInfo tells which font is really in use, not which one was asked for, so a substitute
    // chosen by the system shows up here.
    const QFontInfo font(dlg->font());
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_TRUE(font.family() == "MS Sans Serif" || font.family() == "DejaVu Sans") << font.family().toStdString();
}

TEST(DialogUnitsTest, TheDesignFontGivesItsKnownPixelSizes)
{
    // Base units 6 and 13: 1.5 px across and 1.625 px down per unit.
    const DialogUnits units(6, 13);
    // 394 * 1.5 = 591 and 279 * 1.625 = 453.375, which rounds to 453.
    EXPECT_EQ(units.Rect(0, 0, 394, 279), QRect(0, 0, 591, 453));
    // Halves round up: 305 * 1.5 = 457.5 gives 458, and 236 * 1.625 = 383.5 gives 384. Width and
    // height are converted by themselves: 90, and 22.75 as 23.
    EXPECT_EQ(units.Rect(305, 236, 60, 14), QRect(458, 384, 90, 23));
    // A font twice as large takes the layout along.
    const DialogUnits large(12, 26);
    // Now 3 and 3.25 pixels per unit: 305 * 3 = 915, 236 * 3.25 = 767 and 14 * 3.25 = 45.5,
    // rounded to 46. Doubling the earlier pixels would give 916 and 768, so the scaling must start
    // from the units.
    EXPECT_EQ(large.Rect(305, 236, 60, 14), QRect(915, 767, 180, 46));
}

TEST_F(MainDialogTest, TabOrderFollowsTheTemplate)
{
    const QStringList expected = {"2",    "1001", "1002", "1007", "1009", "1010", "1013", "1014",
                                  "1019", "1020", "1021", "1022", "1023", "1024", "1025", "1026"};
    QStringList order;
    QWidget* first = Control("2");
    QWidget* widget = first;
    // The focus chain is a ring that also holds the inner parts of composite widgets and controls
    // that Tab passes by; the parent and the focus policy sort them out. The walk ends back at the
    // first button, or as soon as one name too many is found, which is enough to fail the
    // comparison.
    do {
        if (widget->parentWidget() == dlg.get() && (widget->focusPolicy() & Qt::TabFocus))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first && order.size() <= expected.size());
    EXPECT_EQ(order, expected);
}

TEST_F(MainDialogTest, ControlsBehaveAsTheirStylesSay)
{
    EXPECT_EQ(dlg->m_edtPassword->echoMode(), QLineEdit::Password);

    // Added in reverse, so the order below can only come from the list's own sorting.
    dlg->m_lstZones->addItem("b.ru");
    dlg->m_lstZones->addItem("a.ru");
    EXPECT_EQ(ZoneList(), (QStringList{"a.ru", "b.ru"}));

    EXPECT_FALSE(dlg->m_edtLog->isReadOnly()) << "the user may type into the log";
    EXPECT_EQ(dlg->m_edtLog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(dlg->m_edtLog->tabChangesFocus());

    const Qt::WindowFlags flags = dlg->windowFlags();
    // The flags hold the window type and the hints together; the mask leaves the type alone for
    // the comparison.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window) << "a window of its own, with its own taskbar entry";
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "a modal frame does not resize";
}

TEST_F(MainDialogTest, EnterWithTheFieldsInRangeEndsTheDialog)
{
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    ShowWithValidFields();
    PressIn(dlg->m_edtUser, Qt::Key_Return);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
    // Ending with OK must also carry the typed text into the number members.
    EXPECT_EQ(dlg->m_nPeriodField, 5);
    EXPECT_EQ(dlg->m_nLogSizeField, 64);
    EXPECT_EQ(dlg->m_nNotifyField, 3);
    EXPECT_TRUE(MessageBox::Shown().empty());
}

TEST_F(MainDialogTest, EnterWithThePeriodOutOfRangeShowsTheRangeMessageAndKeepsRunning)
{
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    ShowWithValidFields();
    // Set after the valid values, so the period is the only field out of its range of 0 to 120.
    dlg->m_edtPeriod->setText("150");
    std::vector<QString> answered;
    // The hook sees the message while it is being answered, and Shown() keeps it for afterwards;
    // both must tell of the same single message.
    MessageBox::SetHook([&](const ShownMessage& message) { answered.push_back(message.text); });

    PressIn(dlg->m_edtPeriod, Qt::Key_Return);

    EXPECT_EQ(answered, std::vector<QString>{"Please enter an integer between 0 and 120."});
    ASSERT_EQ(MessageBox::Shown().size(), 1u);
    EXPECT_EQ(MessageBox::Shown()[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg->isVisible());
    // The focus must be in the refused field, ready for a new number.
    EXPECT_EQ(dlg->focusWidget(), dlg->m_edtPeriod);
}

TEST_F(MainDialogTest, EnterIsTheOkCommandEverywhereButOnAButton)
{
    struct Case {
        const char* focus;
        Qt::Key key;
        int result; // -1: the dialog goes on
    };
    // Enter in a field, the list, the check box or the log accepts the dialog. On a button it
    // presses that button: "2" leaves with Rejected, and "1022" finds an empty list, so nothing
    // ends. Escape rejects from a field and from the log alike.
    const Case cases[] = {
        {"1013", Qt::Key_Return, QDialog::Accepted},
        {"1026", Qt::Key_Enter, QDialog::Accepted},
        {"1019", Qt::Key_Return, QDialog::Accepted},
        {"1024", Qt::Key_Return, QDialog::Accepted},
        {"1007", Qt::Key_Return, QDialog::Accepted},
        {"2", Qt::Key_Return, QDialog::Rejected},
        {"1013", Qt::Key_Escape, QDialog::Rejected},
        {"1007", Qt::Key_Escape, QDialog::Rejected},
        {"1022", Qt::Key_Return, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " key " + std::to_string(c.key));
        // A finished dialog is of no use to the next case. The spy is made after this line because
        // it must watch the new object.
        NewDialog();
        QSignalSpy finished(dlg.get(), &QDialog::finished);
        ShowWithValidFields();
        PressIn(Control(c.focus), c.key);
        if (c.result < 0) {
            EXPECT_EQ(finished.count(), 0);
        } else {
            ASSERT_EQ(finished.count(), 1);
            EXPECT_EQ(finished.at(0).at(0).toInt(), c.result);
        }
    }
}

TEST_F(MainDialogTest, NoButtonTakesEnterFromTheFieldsOnceItLostTheFocus)
{
    // In a QDialog, Qt makes push buttons autoDefault unless told otherwise, and such a button
    // would take Enter in place of the dialog's own handling. Both properties must therefore be
    // off for each button.
    for (QPushButton* button : dlg->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->objectName().toStdString();

    QSignalSpy finished(dlg.get(), &QDialog::finished);
    ShowWithValidFields();
    dlg->m_lstZones->addItems({"a.ru", "b.ru"});
    dlg->m_lstZones->setCurrentRow(0);

    // Enter on the focused "Удалить" presses it, and only it.
    PressIn(Button("1022"), Qt::Key_Return);
    EXPECT_EQ(ZoneList(), QStringList{"b.ru"});
    EXPECT_EQ(finished.count(), 0);

    // Back in a field, Enter is the OK command again, not "Удалить".
    dlg->m_lstZones->setCurrentRow(0);
    // "b.ru" is selected again, so an Enter that still went to the delete button would empty the
    // list and be noticed.
    PressIn(dlg->m_edtUser, Qt::Key_Return);
    EXPECT_EQ(ZoneList(), QStringList{"b.ru"});
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
}

TEST_F(MainDialogTest, CtrlEnterBreaksALineInTheLogBox)
{
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    ShowWithValidFields();
    dlg->m_edtLog->setPlainText("typed");
    dlg->m_edtLog->moveCursor(QTextCursor::End);
    // Return without Ctrl in this box accepts the dialog, as the table of keys above has it; the
    // modifier is what turns it into a line break.
    PressIn(dlg->m_edtLog, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(dlg->m_edtLog->toPlainText(), "typed\n");
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(MainDialogTest, DeleteRemovesOnlyTheSelectedNameAndTheTableWaitsForASave)
{
    // The zones in force and the names in the list box are filled separately, which lets the test
    // see when one changes without the other.
    Apply([](Settings& settings) { settings.zones = {"a.ru", "b.ru", "c.ru"}; });
    dlg->m_lstZones->addItems({"c.ru", "a.ru", "b.ru"});

    // Nothing selected, not even with a current row left behind.
    dlg->m_lstZones->setCurrentRow(1);
    // setCurrentRow also selects the row. Clearing the selection leaves the row current, so a
    // delete that went by the current row would remove "b.ru" here.
    dlg->m_lstZones->clearSelection();
    Button("1022")->click();
    EXPECT_EQ(ZoneList(), (QStringList{"a.ru", "b.ru", "c.ru"}));

    // The list sorts itself, so row 1 is "b.ru" although "a.ru" was added second.
    dlg->m_lstZones->setCurrentRow(1);
    Button("1022")->click();
    EXPECT_EQ(ZoneList(), (QStringList{"a.ru", "c.ru"}));
    // Deleting touched only the list box; the zones in force still hold all three names.
    EXPECT_EQ(Applied().zones, (std::vector<Text>{"a.ru", "b.ru", "c.ru"}));

    // The save carries the list into the zones in force.
    dlg->m_edtPeriod->setText("0");
    dlg->m_edtLogSize->setText("64");
    dlg->m_edtNotify->setText("0");
    Button("1021")->click();
    // Pending work is finished first, so that the settings read next are those after the save.
    dlg->FinishPendingWork();
    EXPECT_EQ(Applied().zones, (std::vector<Text>{"a.ru", "c.ru"}));
    dlg->KillTimer1();
}

// The buttons against the simulated sites.
class DialogCommandTest : public ServiceTest {
protected:
    // The paths of the requests in the order the server recorded them; ClearRequests before a
    // click limits them to what that click caused.
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const auto& request : server.Requests())
            paths.push_back(request.path);
        return paths;
    }
    void Click(const char* id) { dlg->findChild<QPushButton*>(id)->click(); }
};

TEST_F(DialogCommandTest, EachButtonCallsItsOperation)
{
    // A stale record gives the synchronisation a zone to work on, so that it goes on to the edit
    // page after the logon.
    service.SetZone("a.example", kStale);
    SetZones({"a.example"});
    struct Case {
        const char* id;
        // Only the first requests of a command are fixed here; what follows them is left open.
        std::vector<std::string> firstPaths;
    };
    const Case cases[] = {
        {"1001", {"/index.php"}},
        {"1002", {"/logon.php"}},
        {"1010", {"/edit.php"}},
        {"1023", {"/zonelist.php"}},
        {"1009", {"/index.php", "/logon.php", "/edit.php"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Forgets the address found by an earlier case, so each button starts without one. The
        // change is made through the worker, which hands out the updater.
        dlg->Worker().Run([](Updater& updater) { updater.m_strCurrentIp = Text(); });
        server.ClearRequests();
        Click(c.id);
        dlg->FinishPendingWork();
        std::vector<std::string> paths = Paths();
        // Cuts off the later requests but never lengthens the list. Resizing to the expected size
        // alone would pad a short list with empty strings; this way one missing request shows as a
        // shorter list.
        paths.resize(std::min(paths.size(), c.firstPaths.size()));
        EXPECT_EQ(paths, c.firstPaths);
    }

    dlg->m_edtPeriod->setText("0");
    dlg->m_edtLogSize->setText("64");
    dlg->m_edtNotify->setText("0");
    Click("1021");
    dlg->FinishPendingWork();
    EXPECT_TRUE(QFile::exists("config.ini")) << "the save button saves";
    dlg->KillTimer1();
}

TEST_F(DialogCommandTest, LogonUsesTheAppliedAccountNotTheTypedOne)
{
    // These differ from the account in force, so a logon that read the fields would send another
    // request line than the one expected.
    dlg->m_edtUser->setText("typed");
    dlg->m_edtPassword->setText("not-saved-yet");
    Click("1002");
    dlg->FinishPendingWork();
    EXPECT_EQ(RequestLines(), std::vector<std::string>{kLogonRequest});
    EXPECT_EQ(Entries(), std::vector<std::string>{"user , авторизация прошла успешно  "});
}

} // namespace
