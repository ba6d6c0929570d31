// "Дополнительные настройки" from the window: the two sites and the watch
// written into config.ini as a save writes them, and the start at login; and
// the first start, which leads there.

#include <QDir>
#include <QFileInfo>

#include "core/autostart_entry.h"
#include "core/codepage.h"
#include "core/password_store.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"

namespace {

// The folder the autostart entry names: none for the per-user folder, which
// --user-dir finds by itself.
std::optional<std::string> AutostartFolder()
{
    const QString here = QDir::current().canonicalPath();
    const QString userFolder = QDir(QString::fromStdString(PasswordKeyFolder())).canonicalPath();
    if (!userFolder.isEmpty() && here == userFolder)
        return std::nullopt;
    return here.toStdString();
}

// Empty when the entry is as the user asked; otherwise what went wrong.
QString ChangeAutostart(bool on)
{
    if (on == AutostartEntryExists())
        return {};
    const QString path = QString::fromStdString(AutostartEntryPath());
    const QString notWritten = QStringLiteral("Не удалось записать файл\n%1").arg(path);
    const QString notRemoved = QStringLiteral("Не удалось удалить файл\n%1").arg(path);
    switch ((on ? WriteAutostartEntry(AutostartFolder()) : RemoveAutostartEntry()).change) {
    case AutostartChange::Done:
    case AutostartChange::NothingToRemove: return {};
    case AutostartChange::ControlCharacters:
        return QStringLiteral("Запуск при входе в систему не настроен: в пути к программе или к папке есть "
                              "управляющие символы.");
    case AutostartChange::CannotMakeFolder:
    case AutostartChange::CannotWrite: return notWritten;
    case AutostartChange::CannotRemove: return notRemoved;
    case AutostartChange::ForeignLink: return on ? notWritten : notRemoved;
    }
    return {};
}

} // namespace

void CUpdaterDlg::ShowExtraSettings()
{
    ExtraSettings shown;
    // A host the configuration read refused is shown as the file has it,
    // so that it can be mended here.
    shown.checkHost = m_settings.refusedCheckHost.value_or(m_settings.checkHost);
    shown.serviceHost = m_settings.refusedServiceHost.value_or(m_settings.serviceHost);
    shown.watch = m_settings.watch;
    shown.router = m_settings.refusedRouter.value_or(m_settings.router);
    shown.autostart = AutostartEntryExists();
    CExtraSettingsDlg dialog(shown, this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyExtraSettings(dialog.Chosen());
}

void CUpdaterDlg::ApplyExtraSettings(const ExtraSettings& chosen)
{
    if (const QString problem = ChangeAutostart(chosen.autostart); !problem.isEmpty())
        MessageBox::Show(this, MessageBox::ProgramCaption(), problem, MessageIcon::Exclamation);

    // Every other setting as it is in force when the save runs, not as the
    // form holds it unsaved.
    SaveOnWorker([chosen](const Updater& updater) {
        Settings settings = updater.CurrentSettings();
        settings.checkHost = chosen.checkHost.empty() ? Text(kDefaultCheckHost) : chosen.checkHost;
        settings.serviceHost = chosen.serviceHost;
        settings.watch = chosen.watch;
        settings.router = chosen.router;
        settings.refusedCheckHost.reset();
        settings.refusedServiceHost.reset();
        settings.refusedRouter.reset();
        return settings;
    });
}

void CUpdaterDlg::ShowFirstStart(const QString& configPath)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(configPath).absolutePath());
    MessageBox::Show(this, MessageBox::ProgramCaption(),
                     QStringLiteral("Это первый запуск программы: файла настроек ещё нет.\n\n"
                                    "Настройки хранятся в папке\n%1\n\n"
                                    "Сейчас откроется окно \"Дополнительные настройки\": впишите в нём сайт "
                                    "проверки IP и сайт DNS-хостинга. Затем впишите в главном окне пользователя, "
                                    "пароль и зоны и нажмите \"Сохранить и применить\".")
                         .arg(folder),
                     MessageIcon::Information);
    ShowExtraSettings();
}

void CUpdaterDlg::ShowSavedInTitle()
{
    setWindowTitle(QString::fromUtf8(kProgramTitle) + QStringLiteral(" — настройки сохранены"));
    m_titleTimer.start();
}
