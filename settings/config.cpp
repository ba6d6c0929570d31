// config.ini: reading it into the applied settings and the form, and saving
// the form into it.

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>

#include "engine/codepage.h"
#include "engine/http_session.h"
#include "engine/message_box.h"
#include "engine/updater_dlg.h"
#include "settings/atomic_file.h"
#include "settings/config_text.h"
#include "settings/password_store.h"

namespace {

constexpr const char* kConfigFile = "config.ini";

QString FullPath(const std::string& path)
{
    return QFileInfo(QString::fromLocal8Bit(path.c_str())).absoluteFilePath();
}

QString ToWidget(const Text& text) { return QString::fromStdString(AnsiToUtf8(text)); }
Text FromWidget(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

void ShowFileError(CUpdaterDlg* dlg, const char* format, const std::string& path)
{
    MessageBox::Show(dlg, MessageBox::ProgramCaption(), QString::fromLatin1(format).arg(FullPath(path)),
                     MessageIcon::Stop);
}

// A host setting that could not form a request line is refused, so that
// the default keeps the program working.
Text TakeHost(CUpdaterDlg* dlg, const std::optional<Text>& value, const Text& fallback, const char* tag)
{
    if (!value)
        return fallback;
    if (IsValidHostPort(value->bytes()))
        return *value;
    // The refused value itself stays out of the log: it may hold line ends.
    dlg->AddLogEntry(Ansi("Ошибка в настройке"), tag, "", 2);
    return fallback;
}

} // namespace

bool CUpdaterDlg::LoadConfig()
{
    m_lstZones->clear();
    m_nZoneCount = 0;

    std::string bytes;
    switch (ReadConfigFile(kConfigFile, bytes)) {
    case ConfigReadStatus::Ok:
        break;
    case ConfigReadStatus::CannotOpen:
        MessageBox::Show(this, MessageBox::ProgramCaption(), QStringLiteral("Ошибка чтения файла конфигураций"),
                         MessageIcon::None);
        return false;
    case ConfigReadStatus::ReadFailed:
        ShowFileError(this, "An unknown error occurred while accessing %1.", kConfigFile);
        return false;
    }
    const ConfigValues values = ParseConfigText(ConfigTextFromFile(bytes));

    m_strUser = values.user;
    m_strPassword = Text(UnprotectPassword(values.password.bytes()));
    m_nCheckMinutes = values.checkMinutes;
    m_nNotifySeconds = values.notifySeconds;
    // Ticked exactly when the window will hide at start.
    m_chkHide->setChecked(values.hide == 1);
    m_nHideAtStart = values.hide;
    m_nLogSizeKb = values.logSizeKb;

    for (const Text& zone : values.zones)
        m_strZones[m_nZoneCount++] = zone;

    m_strCheckHost = TakeHost(this, values.checkHost, kDefaultCheckHost, "check_host");
    m_strServiceHost = TakeHost(this, values.serviceHost, Text(), "service_host");

    for (int i = 0; i < m_nZoneCount; ++i)
        m_lstZones->addItem(ToWidget(m_strZones[i]));

    m_edtUser->setText(ToWidget(m_strUser));
    m_edtPassword->setText(ToWidget(m_strPassword));

    m_nPeriodField = m_nCheckMinutes;
    m_nLogSizeField = m_nLogSizeKb;
    m_nNotifyField = m_nNotifySeconds;
    PutNumericFields();

    SetTimer1(50);
    return true;
}

void CUpdaterDlg::SaveConfig()
{
    const int zoneCount = m_lstZones->count();

    // A refused field stops the save before anything is applied or written:
    // going on would store values the user was just told are wrong.
    if (!TakeNumericFields())
        return;

    m_strUser = FromWidget(m_edtUser->text());
    m_strPassword = FromWidget(m_edtPassword->text());
    m_nHideAtStart = m_chkHide->isChecked() ? 1 : 0;
    m_nNotifySeconds = m_nNotifyField;
    m_nCheckMinutes = m_nPeriodField;
    m_nLogSizeKb = m_nLogSizeField;

    const std::optional<std::string> sealed = ProtectPassword(m_strPassword.bytes());
    if (!sealed) {
        // Without the key the password could only be written in the clear.
        ShowFileError(this, "An unknown error occurred while accessing %1.", PasswordKeyPath());
        return;
    }

    ConfigValues values;
    values.user = m_strUser;
    values.password = Text(*sealed);
    values.checkMinutes = m_nCheckMinutes;
    values.notifySeconds = m_nNotifySeconds;
    values.hide = m_nHideAtStart;
    values.logSizeKb = m_nLogSizeKb;
    for (int i = 0; i < zoneCount; ++i)
        values.zones.push_back(FromWidget(m_lstZones->item(i)->text()));
    // Written only when changed, so that a file of the usual six lines and
    // zones stays the same byte for byte.
    if (m_strCheckHost != Text(kDefaultCheckHost))
        values.checkHost = m_strCheckHost;
    if (!m_strServiceHost.empty())
        values.serviceHost = m_strServiceHost;

    switch (WriteFileAtomically(kConfigFile, BuildConfigFile(values), 0600)) {
    case AtomicWriteStatus::Ok:
        break;
    case AtomicWriteStatus::CannotCreate:
    case AtomicWriteStatus::CannotReplace:
        // The old file stays as it was and the read-back shows what is in
        // force; the log says why the form's values did not stick.
        AddLogEntry(Ansi("Ошибка записи файла конфигураций"), kConfigFile, "", 2);
        break;
    case AtomicWriteStatus::WriteFailed:
        ShowFileError(this, "An unknown error occurred while accessing %1.", kConfigFile);
        return;
    case AtomicWriteStatus::CloseFailed:
        ShowFileError(this, "Disk full while accessing %1.", kConfigFile);
        return;
    }
    LoadConfig();
}
