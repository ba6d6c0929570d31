// The settings form and config.ini: the form filled from the settings a
// configuration read put in force, and a save of what the form holds.

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <functional>

#include "core/codepage.h"
#include "core/config_read_message.h"
#include "window/message_box.h"
#include "window/updater_dlg.h"
#include "window/zone_order.h"

namespace {

QString ToWidget(const Text& text) { return QString::fromStdString(AnsiToUtf8(text)); }
Text FromWidget(const QString& text) { return Utf8ToAnsi(text.toStdString()); }

} // namespace

QString ConfigMissingText(const QString& path, const QString& reason)
{
    const QString said = QStringLiteral("Ошибка чтения файла конфигураций");
    if (!reason.isEmpty())
        return said + QLatin1Char('\n') + reason;
    return said
        + QStringLiteral("\n%1\n\nНастройки сохраняются в этот файл кнопкой \"Сохранить и применить\".").arg(path);
}

void CUpdaterDlg::ShowFileProblem(const FileProblem& problem)
{
    const QString path = QString::fromStdString(problem.path);
    switch (problem.error) {
    case FileError::ConfigMissing: {
        // The zone list went with the settings that could not be read.
        m_lstZones->clear();
        // Where there is no file yet the user learns where it will be and
        // what makes it; a file that is there but cannot be read is named
        // with the reason.
        const QString reason = problem.configRead
            ? QString::fromStdString(ConfigReadReasonInRussian(*problem.configRead, problem.path))
            : QString();
        MessageBox::Show(this, MessageBox::ProgramCaption(), ConfigMissingText(path, reason), MessageIcon::None);
        return;
    }
    case FileError::Unknown:
        MessageBox::Show(this, MessageBox::ProgramCaption(),
                         QStringLiteral("An unknown error occurred while accessing %1.").arg(path), MessageIcon::Stop);
        return;
    case FileError::DiskFull:
        MessageBox::Show(this, MessageBox::ProgramCaption(), QStringLiteral("Disk full while accessing %1.").arg(path),
                         MessageIcon::Stop);
        return;
    }
}

void CUpdaterDlg::FillZoneList(const std::vector<Text>& names)
{
    m_lstZones->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(names.size()));
    for (const Text& name : names)
        items.append(ToWidget(name));
    // In one go, so that the list is sorted once, not once a name.
    m_lstZones->addItems(items);
}

void CUpdaterDlg::FillForm(const Settings& settings)
{
    m_settings = settings;
    FillZoneList(settings.zones);
    // Ticked exactly when the window will hide at start.
    m_chkHide->setChecked(settings.hideAtStart == 1);
    m_edtUser->setText(ToWidget(settings.user));
    m_edtPassword->setText(ToWidget(settings.password));
    m_nPeriodField = settings.checkMinutes;
    m_nLogSizeField = settings.logSizeKb;
    m_nNotifyField = settings.notifySeconds;
    PutNumericFields();
}

void CUpdaterDlg::TakeSettingsReadAgain(const Settings& loaded)
{
    // A field still as the last fill left it takes the new value; one the
    // user changed keeps the change, which differs from the file now.
    bool keptEdits = false;
    const auto take = [&keptEdits](bool unchanged, bool asLoaded, const std::function<void()>& fill) {
        if (unchanged)
            fill();
        else if (!asLoaded)
            keptEdits = true;
    };
    const auto takeText = [&take](QLineEdit* edit, const QString& filled, const QString& now) {
        take(edit->text() == filled, edit->text() == now, [edit, now] { edit->setText(now); });
    };
    takeText(m_edtUser, ToWidget(m_settings.user), ToWidget(loaded.user));
    takeText(m_edtPassword, ToWidget(m_settings.password), ToWidget(loaded.password));
    const struct {
        QLineEdit* edit;
        int* value;
        int filled;
        int now;
    } numbers[] = {
        {m_edtPeriod, &m_nPeriodField, m_settings.checkMinutes, loaded.checkMinutes},
        {m_edtLogSize, &m_nLogSizeField, m_settings.logSizeKb, loaded.logSizeKb},
        {m_edtNotify, &m_nNotifyField, m_settings.notifySeconds, loaded.notifySeconds},
    };
    for (const auto& number : numbers) {
        const QString now = QString::number(number.now);
        take(number.edit->text() == QString::number(number.filled), number.edit->text() == now, [&number, now] {
            *number.value = number.now;
            number.edit->setText(now);
        });
    }
    const bool hidden = m_chkHide->isChecked();
    take(hidden == (m_settings.hideAtStart == 1), hidden == (loaded.hideAtStart == 1),
         [this, &loaded] { m_chkHide->setChecked(loaded.hideAtStart == 1); });
    QStringList listed;
    for (int i = 0; i < m_lstZones->count(); ++i)
        listed << m_lstZones->item(i)->text();
    const auto inListOrder = [](const std::vector<Text>& zones) {
        QStringList names;
        for (const Text& zone : zones)
            names << ToWidget(zone);
        return InListOrder(names);
    };
    const std::vector<Text> shown = InListOrder(listed);
    take(shown == inListOrder(m_settings.zones), shown == inListOrder(loaded.zones),
         [this, &loaded] { FillZoneList(loaded.zones); });

    m_settings = loaded;
    if (keptEdits)
        AddLogEntry(Ansi("Файл конфигураций изменен,"), Ansi("правки в окне не сохранены"), "", 0);
}

void CUpdaterDlg::ReadConfigOnWorker(std::function<std::optional<FileProblem>(Updater&)> read, bool atStart)
{
    // The worker stops before the window and its events go.
    Events* events = m_events.get();
    m_worker->Post([events, read, atStart](Updater& updater) {
        const std::optional<FileProblem> problem = read(updater);
        if (!problem)
            return;
        // The zone list goes with the settings that could not be read,
        // whatever kept the file from being read.
        PostToWindow(events, [problem, atStart](CUpdaterDlg* self) {
            self->m_lstZones->clear();
            // Only a file that is not there makes a first start: one that
            // cannot be read holds settings the user has to mend, not make.
            if (atStart && problem->configRead && problem->configRead->status == ConfigReadStatus::Missing)
                self->ShowFirstStart(QString::fromStdString(problem->path));
            else
                self->ShowFileProblem(*problem);
        });
    });
}

void CUpdaterDlg::LoadConfig()
{
    ReadConfigOnWorker([](Updater& updater) { return updater.LoadConfig(); });
}

void CUpdaterDlg::SaveConfig()
{
    // A refused field stops the save before anything is applied or written:
    // going on would store values the user was just told are wrong.
    if (!TakeNumericFields())
        return;

    Settings edited = m_settings;
    edited.user = FromWidget(m_edtUser->text());
    edited.password = FromWidget(m_edtPassword->text());
    edited.hideAtStart = m_chkHide->isChecked() ? 1 : 0;
    edited.notifySeconds = m_nNotifyField;
    edited.checkMinutes = m_nPeriodField;
    edited.logSizeKb = m_nLogSizeField;
    QStringList names;
    for (int i = 0; i < m_lstZones->count(); ++i)
        names << m_lstZones->item(i)->text();
    edited.zones = InListOrder(names);
    // What the form holds is the form's copy from now on, also when the file
    // cannot be read back.
    m_settings = edited;

    // A zone-list download queued before it fills the list before the save
    // runs: the save writes those names, as the form then shows.
    Events* events = m_events.get();
    const std::uint64_t downloadsShown = m_downloadsShown;
    SaveOnWorker([events, edited, downloadsShown](const Updater&) {
        Settings settings = edited;
        if (const std::optional<std::vector<Text>> downloaded = DownloadedSince(events, downloadsShown)) {
            QStringList shown;
            for (const Text& name : *downloaded)
                shown << ToWidget(name);
            settings.zones = InListOrder(shown);
        }
        return settings;
    });
}

std::vector<Text> CUpdaterDlg::InListOrder(QStringList names)
{
    // The list's own order, by the one function that orders it on screen.
    std::stable_sort(names.begin(), names.end(), ZoneNameLess);
    std::vector<Text> zones;
    zones.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        zones.push_back(FromWidget(name));
    return zones;
}

void CUpdaterDlg::SaveOnWorker(std::function<Settings(const Updater&)> edit)
{
    // Queued behind what runs, and carried out also when the program ends first.
    Events* events = m_events.get();
    m_worker->Post(
        [events, edit](Updater& updater) {
            bool written = false;
            const std::vector<FileProblem> problems = updater.SaveConfig(edit(updater), &written);
            PostToWindow(events, [problems, written](CUpdaterDlg* self) {
                for (const FileProblem& problem : problems)
                    self->ShowFileProblem(problem);
                if (written)
                    self->ShowSavedInTitle();
            });
        },
        UpdaterWorker::AtStop::Run);
}
