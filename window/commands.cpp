// The command table of the main dialog: buttons, keys, the window's close
// and the About entry.

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>

#include "res/strings.h"
#include "window/about_dlg.h"
#include "window/updater_dlg.h"
#include "window/zone_order.h"

void CUpdaterDlg::WireCommands()
{
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"2", [this] { OnCancel(); }},        {"1001", [this] { GetExternalIp(); }}, {"1002", [this] { Logon(); }},
        {"1009", [this] { SyncZones(); }},    {"1010", [this] { ReadAllZones(); }},  {"1021", [this] { SaveConfig(); }},
        {"1022", [this] { OnDeleteZone(); }}, {"1023", [this] { FetchZoneList(); }},
    };
    for (const auto& [id, command] : commands)
        connect(findChild<QPushButton*>(QString::fromLatin1(id)), &QPushButton::clicked, this, command);

    m_edtLog->installEventFilter(this);
}

void CUpdaterDlg::OnOK()
{
    if (TakeNumericFields())
        accept();
}

void CUpdaterDlg::OnCancel() { reject(); }

void CUpdaterDlg::OnDeleteZone()
{
    // The selected name only: a current row without a selection is not one.
    const QList<QListWidgetItem*> selected = m_lstZones->selectedItems();
    if (selected.isEmpty())
        return;
    delete m_lstZones->takeItem(m_lstZones->row(selected.first()));
    // Qt would move the selection on to the next name, and each further
    // click would delete another zone.
    m_lstZones->setCurrentItem(nullptr);
    m_lstZones->clearSelection();
}

void CUpdaterDlg::SortZoneList()
{
    if (m_sortingZones)
        return;
    m_sortingZones = true;
    QListWidgetItem* const selected = m_lstZones->selectedItems().value(0);
    QList<QListWidgetItem*> items;
    while (m_lstZones->count() > 0)
        items.append(m_lstZones->takeItem(0));
    std::stable_sort(items.begin(), items.end(), [](const QListWidgetItem* a, const QListWidgetItem* b) {
        return ZoneNameLess(a->text(), b->text());
    });
    for (QListWidgetItem* item : items)
        m_lstZones->addItem(item);
    m_lstZones->setCurrentItem(selected);
    if (!selected)
        m_lstZones->clearSelection();
    m_sortingZones = false;
}

void CUpdaterDlg::OnSysCommand(int id)
{
    if ((id & 0xFFF0) == res::IDM_ABOUTBOX)
        ShowAboutBox();
}

void CUpdaterDlg::ShowAboutBox()
{
    CAboutDlg about(this);
    about.exec();
}

QMenu* CUpdaterDlg::CreateContextMenu()
{
    // This desktop's window managers keep the window menu to themselves, so
    // the entry that would end it goes into the dialog's own menu.
    auto* menu = new QMenu(this);
    connect(menu->addAction(QString::fromUtf8(kExtraSettingsItem)), &QAction::triggered, this,
            [this] { ShowExtraSettings(); });
    const QString about = QString::fromUtf8(res::kAboutBox);
    if (!about.isEmpty()) {
        menu->addSeparator();
        QAction* action = menu->addAction(about);
        connect(action, &QAction::triggered, this, [this] { OnSysCommand(res::IDM_ABOUTBOX); });
    }
    return menu;
}

void CUpdaterDlg::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(CreateContextMenu());
    menu->exec(event->globalPos());
}

void CUpdaterDlg::closeEvent(QCloseEvent* event)
{
    // The close box puts the window away; only "Выход" and Esc end the program.
    HideToTray();
    event->ignore();
}

namespace {
bool IsEnter(const QKeyEvent* key)
{
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    return key->modifiers() == Qt::NoModifier
        || (key->key() == Qt::Key_Enter && key->modifiers() == Qt::KeypadModifier);
}
} // namespace

void CUpdaterDlg::keyPressEvent(QKeyEvent* event)
{
    if (IsEnter(event)) {
        // A focused button is pressed; anywhere else Enter is the OK command.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
            button->click();
        else
            OnOK();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Cancel)) {
        OnCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CUpdaterDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The log box takes a line break only with Ctrl; a plain Enter is the
    // dialog's OK command, as in every other field.
    if (watched == m_edtLog && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ControlModifier) {
                m_edtLog->insertPlainText(QStringLiteral("\n"));
                return true;
            }
            if (IsEnter(key)) {
                OnOK();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}
