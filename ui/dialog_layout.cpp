// The main dialog's controls. (A plain arrangement until the real layout.)

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "engine/updater_dlg.h"

// Creates the input fields, the zone list and the log view, and stacks them in one column. Each
// control is a child of the dialog, which deletes it, so the member pointers do not own. The
// object names are keys for findChild lookups, not visible text.
void CUpdaterDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    m_edtUser = new QLineEdit(this);
    m_edtUser->setObjectName("1013");
    m_edtPassword = new QLineEdit(this);
    m_edtPassword->setObjectName("1014");
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_lstZones = new QListWidget(this);
    m_lstZones->setObjectName("1019");
    // Items are placed in sorted order, so a row number does not tell when a zone was added.
    m_lstZones->setSortingEnabled(true);
    m_edtPeriod = new QLineEdit(this);
    m_edtPeriod->setObjectName("1020");
    m_chkHide = new QCheckBox(this);
    m_chkHide->setObjectName("1024");
    m_edtLogSize = new QLineEdit(this);
    m_edtLogSize->setObjectName("1025");
    m_edtNotify = new QLineEdit(this);
    m_edtNotify->setObjectName("1026");
    m_edtLog = new QPlainTextEdit(this);
    m_edtLog->setObjectName("1007");
    // The order here is the order from top to bottom.
    for (QWidget* w : std::initializer_list<QWidget*>{m_edtUser, m_edtPassword, m_lstZones, m_edtPeriod, m_chkHide,
                                                      m_edtLogSize, m_edtNotify, m_edtLog})
        layout->addWidget(w);
    setWindowTitle(QStringLiteral("Dynamic Corvinet"));
}
