// Dialog 102, the main dialog: every control at its place in dialog units,
// in tab order. Each control's object name is its id, so that tests and
// accessibility tools find it; statics and group boxes, which have no id,
// carry a descriptive name.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <utility>
#include <vector>

#include "res/strings.h"
#include "window/dialog_units.h"
#include "window/single_line_validator.h"
#include "window/updater_dlg.h"

namespace {

enum class Kind { Button, WrapButton, Edit, MultiLineEdit, GroupBox, Static, ListBox, CheckBox };

struct Control {
    const char* name; // the id, or a description for controls without one
    Kind kind;
    const char* text;
    int x, y, width, height;
};

// Tab order is creation order.
constexpr Control kControls[] = {
    {"2", Kind::Button, "Выход", 305, 236, 60, 14},
    {"1001", Kind::WrapButton, "Получить IP", 305, 158, 59, 14},
    {"1002", Kind::Button, "Авторизация", 306, 179, 58, 14},
    {"1007", Kind::MultiLineEdit, "", 14, 147, 263, 114},
    {"1009", Kind::Button, "Синхр.IP зон", 305, 217, 60, 15},
    {"1010", Kind::Button, "Читать зоны", 305, 198, 59, 15},
    {"1013", Kind::Edit, "", 19, 43, 69, 12},
    {"groupAccount", Kind::GroupBox, "Авторизация", 15, 19, 79, 71},
    {"labelUser", Kind::Static, "Пользоватеь:", 20, 30, 48, 8},
    {"labelPassword", Kind::Static, "Пароль:", 20, 60, 28, 8},
    {"1014", Kind::Edit, "", 20, 71, 69, 12},
    {"groupZones", Kind::GroupBox, "Список автообновляемых зон", 265, 19, 114, 96},
    {"1019", Kind::ListBox, "", 274, 30, 95, 60},
    {"1020", Kind::Edit, "", 190, 44, 40, 12},
    {"groupAutoUpdate", Kind::GroupBox, "Автообновление", 182, 19, 77, 46},
    {"labelMinutes", Kind::Static, "Мин.", 234, 49, 17, 8},
    {"1021", Kind::WrapButton, "Сохранить и применить", 191, 88, 61, 24},
    {"1022", Kind::Button, "Удалить", 328, 96, 46, 14},
    {"1023", Kind::Button, "Получить", 270, 96, 46, 14},
    {"1024", Kind::CheckBox, "Скр. при запуске.", 183, 73, 76, 10},
    {"1025", Kind::Edit, "", 112, 44, 40, 12},
    {"groupLog", Kind::GroupBox, "Лог операций", 7, 135, 276, 137},
    {"labelLogSize", Kind::Static, "Размер лог файла:", 106, 30, 66, 8},
    {"labelKilobytes", Kind::Static, "Кб.", 156, 49, 12, 8},
    {"1026", Kind::Edit, "", 113, 94, 40, 12},
    {"groupBalloon", Kind::GroupBox, "Вспл.сообщение", 100, 70, 77, 45},
    {"groupLogFile", Kind::GroupBox, "Лог файл", 100, 19, 77, 46},
    {"labelBalloonTime", Kind::Static, "Вр. отображения:", 109, 81, 60, 8},
    {"labelSeconds", Kind::Static, "сек.", 156, 97, 15, 8},
    {"labelPeriod", Kind::Static, "Период:", 205, 30, 28, 8},
    {"labelZeroSwitchesOff", Kind::Static, "0 для отключения функции", 13, 117, 116, 10},
    {"groupSettings", Kind::GroupBox, "Настройки", 7, 7, 380, 124},
};

constexpr int kDialogWidth = 394;
constexpr int kDialogHeight = 279;

// A push button whose text breaks onto more lines when it does not fit.
class WrapButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString label = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, option.palette, isEnabled(), label,
                             QPalette::ButtonText);
    }
};

// A group box drawn the way the dialog was designed for: the frame line
// runs through the middle of the title, which sits on it near the left.
class GroupFrame final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

private:
    // The pixels a one-pixel pen draws around rect (its right and bottom
    // edges one past the rectangle's), filled as four lines: the painter's
    // outline of a rectangle costs as much as the frame's title.
    static void DrawOutline(QPainter& painter, const QRect& rect, const QColor& color)
    {
        const int right = rect.left() + rect.width();
        const int bottom = rect.top() + rect.height();
        painter.fillRect(QRect(rect.left(), rect.top(), rect.width() + 1, 1), color);
        painter.fillRect(QRect(rect.left(), bottom, rect.width() + 1, 1), color);
        painter.fillRect(QRect(rect.left(), rect.top() + 1, 1, rect.height() - 1), color);
        painter.fillRect(QRect(right, rect.top() + 1, 1, rect.height() - 1), color);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        const QFontMetrics metrics(font());
        // An etched line: a shadow, with a highlight one pixel inside it.
        const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
        DrawOutline(painter, frame.translated(1, 1), palette().color(QPalette::Light));
        DrawOutline(painter, frame, palette().color(QPalette::Mid));
        if (title().isEmpty())
            return;
        const int gap = metrics.averageCharWidth() / 2;
        const QRect label(metrics.averageCharWidth(), 0, metrics.horizontalAdvance(title()) + 2 * gap,
                          metrics.height());
        painter.fillRect(label, palette().window());
        painter.drawItemText(label, Qt::AlignCenter | Qt::TextSingleLine, palette(), isEnabled(), title(),
                             QPalette::WindowText);
    }
};

QWidget* Create(const Control& control, QWidget* parent)
{
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case Kind::Button:
    case Kind::WrapButton: {
        QPushButton* button
            = control.kind == Kind::WrapButton ? new WrapButton(text, parent) : new QPushButton(text, parent);
        // Enter presses a button only when it has the focus; no button
        // stands by to take Enter from the fields.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case Kind::Edit: return new QLineEdit(parent);
    case Kind::MultiLineEdit: {
        // Lines wrap at the box's width; the vertical bar is always there.
        auto* edit = new QPlainTextEdit(parent);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit->setTabChangesFocus(true);
        return edit;
    }
    case Kind::GroupBox: {
        auto* box = new GroupFrame(text, parent);
        box->setFocusPolicy(Qt::NoFocus);
        // A frame drawn around its neighbours, never in their way.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case Kind::Static: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case Kind::ListBox: return new QListWidget(parent);
    case Kind::CheckBox: return new QCheckBox(text, parent);
    }
    return nullptr;
}

} // namespace

void CUpdaterDlg::BuildControls()
{
    // The icon is looked up by name only; naming the resource here keeps it
    // in the program when the library is linked statically.
    Q_INIT_RESOURCE(corvinet);

    setWindowTitle(QString::fromUtf8(kProgramTitle));
    // Caption, window menu and close box; no minimize or maximize box; a
    // window of its own, so it gets its own taskbar entry.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(DialogFont());
    const DialogUnits units = DialogUnits::ForFont(font());
    setFixedSize(units.X(kDialogWidth), units.Y(kDialogHeight));

    QWidget* previousTabStop = nullptr;
    std::vector<QGroupBox*> groups;
    for (const Control& control : kControls) {
        QWidget* widget = Create(control, this);
        widget->setObjectName(QString::fromLatin1(control.name));
        widget->setGeometry(units.Rect(control.x, control.y, control.width, control.height));
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            groups.push_back(group);
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousTabStop)
                setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
    // Group boxes come after some of the controls they frame; drawn below
    // them, the outermost lowest.
    for (QGroupBox* group : groups)
        group->lower();

    m_edtLog = findChild<QPlainTextEdit*>(QStringLiteral("1007"));
    m_edtUser = findChild<QLineEdit*>(QStringLiteral("1013"));
    m_edtPassword = findChild<QLineEdit*>(QStringLiteral("1014"));
    m_lstZones = findChild<QListWidget*>(QStringLiteral("1019"));
    m_edtPeriod = findChild<QLineEdit*>(QStringLiteral("1020"));
    m_chkHide = findChild<QCheckBox*>(QStringLiteral("1024"));
    m_edtLogSize = findChild<QLineEdit*>(QStringLiteral("1025"));
    m_edtNotify = findChild<QLineEdit*>(QStringLiteral("1026"));

    m_edtPassword->setEchoMode(QLineEdit::Password);
    // Neither a line end nor another control character; the account is
    // stored as typed, so nothing that reads as a tag either, while the
    // password is stored sealed and may hold any printable character.
    m_edtUser->setValidator(new SingleLineValidator(SingleLineValidator::Refuses::ControlsAndTagMarks, m_edtUser));
    m_edtPassword->setValidator(new SingleLineValidator(SingleLineValidator::Refuses::Controls, m_edtPassword));
    for (QLineEdit* field : {m_edtPeriod, m_edtLogSize, m_edtNotify})
        field->setValidator(new SingleLineValidator(SingleLineValidator::Refuses::Nothing, field));
    // Qt's own sorting goes by code point; the list keeps the zone order
    // itself, whoever adds a name.
    m_lstZones->setSortingEnabled(false);
    connect(m_lstZones->model(), &QAbstractItemModel::rowsInserted, this, [this] { SortZoneList(); });
    m_lstZones->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lstZones->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The labels name the fields beside them, for screen readers.
    const std::pair<const char*, QWidget*> buddies[] = {
        {"labelUser", m_edtUser},       {"labelPassword", m_edtPassword},  {"labelPeriod", m_edtPeriod},
        {"labelLogSize", m_edtLogSize}, {"labelBalloonTime", m_edtNotify},
    };
    for (const auto& [label, field] : buddies)
        findChild<QLabel*>(QString::fromLatin1(label))->setBuddy(field);

    WireCommands();
}
