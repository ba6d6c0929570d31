// The settings form's numeric fields and their exchange values.

#include <QLineEdit>

#include "core/codepage.h"
#include "core/int_field.h"
#include "core/settings.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"

namespace {

// One row per field: the edit, the member its number goes to, and the range, if it has one.
struct NumericField {
    QLineEdit* edit;
    int* value;
    std::optional<IntFieldRange> range;
};

} // namespace

// Takes the fields in order and stops at the first bad one. With "abc" as the log size, the period
// is already stored, while the log size and notify members keep their old numbers.
bool CUpdaterDlg::TakeNumericFields()
{
    const NumericField fields[] = {
        {m_edtPeriod, &m_nPeriodField, kCheckMinutesRange},
        {m_edtLogSize, &m_nLogSizeField, kLogSizeKbRange},
        {m_edtNotify, &m_nNotifyField, std::nullopt},
    };
    for (const NumericField& field : fields) {
        const IntFieldResult result = TakeIntField(Utf8ToAnsi(field.edit->text().toStdString()).bytes(), field.range);
        QString message;
        switch (result.status) {
        // This continue belongs to the for loop, so the code after the switch is reached only by a
        // refused field.
        case IntFieldStatus::Ok: *field.value = result.value; continue;
        case IntFieldStatus::NotAnInteger: message = QStringLiteral("Please enter an integer."); break;
        // The number is stored although refused; text that is no integer leaves the member alone.
        case IntFieldStatus::OutOfRange:
            *field.value = result.value;
            message = QStringLiteral("Please enter an integer between %1 and %2.")
                          .arg(field.range->low)
                          .arg(field.range->high);
            break;
        }
        MessageBox::Show(this, MessageBox::ProgramCaption(), message, MessageIcon::Exclamation);
        field.edit->setFocus(Qt::OtherFocusReason);
        field.edit->selectAll();
        return false;
    }
    return true;
}

// The reverse of TakeNumericFields: text typed but not yet taken is overwritten.
void CUpdaterDlg::PutNumericFields()
{
    m_edtPeriod->setText(QString::number(m_nPeriodField));
    m_edtLogSize->setText(QString::number(m_nLogSizeField));
    m_edtNotify->setText(QString::number(m_nNotifyField));
}
