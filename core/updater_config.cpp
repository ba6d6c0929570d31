// config.ini: reading it into the settings in force, and saving the
// settings a form edited.

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "core/check_sites.h"
#include "core/codepage.h"
#include "core/config_text.h"
#include "core/http_session.h"
#include "core/ipv4.h"
#include "core/locked_file_write.h"
#include "core/password_store.h"
#include "core/updater.h"

namespace {

constexpr const char* kConfigFile = "config.ini";

std::string FullPath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder))
        return path;
    return std::string(folder) + "/" + path;
}

} // namespace

Settings SettingsInForce(const ConfigValues& values)
{
    Settings settings;
    settings.user = values.user;
    const std::optional<std::string> password = UnprotectPassword(values.password.bytes());
    settings.password = Text(password.value_or(std::string()));
    if (!password)
        settings.unopenedPassword = values.password;
    settings.checkMinutes = values.checkMinutes;
    settings.notifySeconds = values.notifySeconds;
    settings.hideAtStart = values.hide;
    settings.logSizeKb = values.logSizeKb;
    settings.zones = values.zones;

    // A host setting that could not form a request line is refused, so that
    // the default keeps the program working; in a list of check sites only
    // the refused members are skipped, and those beyond the limit.
    settings.checkHost = kDefaultCheckHost;
    if (values.checkHost) {
        const CheckHostSetting check = ReadCheckHostSetting(*values.checkHost);
        settings.checkHost = check.inForce;
        if (!check.refused.empty() || check.ignored > 0)
            settings.refusedCheckHost = *values.checkHost;
    }
    if (values.serviceHost) {
        if (IsValidHostSetting(values.serviceHost->bytes()))
            settings.serviceHost = *values.serviceHost;
        else
            settings.refusedServiceHost = *values.serviceHost;
    }
    settings.watch = values.watch.value_or(1) != 0;
    // A router that is no address, or none a datagram comes from, would
    // hear nobody: the gateway serves.
    if (values.router) {
        if (IsRouterAddress(*values.router))
            settings.router = *values.router;
        else
            settings.refusedRouter = *values.router;
    }
    return settings;
}

void Updater::ReportWhetherChecksRun()
{
    const bool off = m_settings.checkMinutes <= 0;
    if (off == m_status.checksOff)
        return;
    m_status.checksOff = off;
    ReportStatus();
}

void Updater::SettingRefused(const Text& tag) { AddLogEntry(Ansi("Ошибка в настройке"), tag, "", 2); }

std::optional<FileProblem> Updater::LoadConfig()
{
    m_settings.zones.clear();

    std::string bytes;
    const ConfigRead read = ReadConfigFile(kConfigFile, bytes);
    switch (read.status) {
    case ConfigReadStatus::Ok: break;
    case ConfigReadStatus::Missing:
    case ConfigReadStatus::Folder:
    case ConfigReadStatus::CannotOpen:
    case ConfigReadStatus::NotRegular:
    // No settings file, whatever it holds: refused as one that cannot be opened is.
    case ConfigReadStatus::TooLarge: return FileProblem{FileError::ConfigMissing, FullPath(kConfigFile), read};
    case ConfigReadStatus::ReadFailed: return FileProblem{FileError::Unknown, FullPath(kConfigFile), read};
    }
    m_settings = SettingsInForce(ParseConfigText(ConfigTextFromFile(bytes)));
    // The refused values themselves stay out of the log: they may hold line ends.
    if (m_settings.unopenedPassword)
        SettingRefused("pwd");
    if (m_settings.refusedCheckHost) {
        const CheckHostSetting check = ReadCheckHostSetting(*m_settings.refusedCheckHost);
        if (!check.refused.empty())
            SettingRefused("check_host");
        if (check.ignored > 0)
            AddLogEntry(Ansi("Больше ") + Text(std::to_string(kMaxCheckSites)) + Ansi(" сайтов в настройке"),
                        "check_host", Ansi("(лишние пропущены)"), 2);
    }
    if (m_settings.refusedServiceHost)
        SettingRefused("service_host");
    if (m_settings.refusedRouter)
        SettingRefused("router");

    // New settings may have mended what kept failing: the next failure is heard.
    m_repeatedFailures.Clear();
    m_events.SettingsLoaded(m_settings);
    ReportWhetherChecksRun();
    m_tickAfterConfigRead = true;
    m_timer.Arm(kFirstTickDelayMs);
    return std::nullopt;
}

std::optional<FileProblem> Updater::ReloadConfig()
{
    Settings inForce = m_settings;
    if (std::optional<FileProblem> problem = LoadConfig()) {
        // Running on with no zones would leave every record stale, the
        // synchronisations complete over nothing.
        m_settings = std::move(inForce);
        m_timer.Arm(kFirstTickDelayMs);
        return problem;
    }
    // The file may name zones the last synchronisation never saw.
    ForgetLastAddress();
    return std::nullopt;
}

std::vector<FileProblem> Updater::SaveConfig(const Settings& edited, bool* written)
{
    // The form's values are in force even when the file cannot take them;
    // the zones only once the file is read back.
    std::vector<Text> zones = std::move(m_settings.zones);
    m_settings = edited;
    m_settings.zones = std::move(zones);
    ReportWhetherChecksRun();
    if (!edited.password.empty())
        m_settings.unopenedPassword.reset();

    // Until a new password is typed, the one that could not be opened stays
    // stored as it was: it may open again once its key is back.
    const bool keepStored = edited.unopenedPassword && edited.password.empty();
    const std::optional<std::string> sealed = keepStored ? std::optional<std::string>(edited.unopenedPassword->bytes())
                                                         : ProtectPassword(edited.password.bytes());
    if (!sealed) {
        // Without the key the password could only be written in the clear.
        return {FileProblem{FileError::Unknown, FullPath(PasswordKeyPath())}};
    }

    ConfigValues values;
    values.user = edited.user;
    values.password = Text(*sealed);
    values.checkMinutes = edited.checkMinutes;
    values.notifySeconds = edited.notifySeconds;
    values.hide = edited.hideAtStart;
    values.logSizeKb = edited.logSizeKb;
    values.zones = edited.zones;
    // Written only when changed, so that a file of the usual six lines and
    // zones stays the same byte for byte.
    // A form left as the read filled it writes the user's own text back,
    // refused members and all.
    if (edited.refusedCheckHost && edited.checkHost == ReadCheckHostSetting(*edited.refusedCheckHost).inForce)
        values.checkHost = edited.refusedCheckHost;
    else if (edited.checkHost != Text(kDefaultCheckHost))
        values.checkHost = edited.checkHost;
    if (!edited.serviceHost.empty())
        values.serviceHost = edited.serviceHost;
    else if (edited.refusedServiceHost)
        values.serviceHost = edited.refusedServiceHost;
    if (!edited.watch)
        values.watch = 0;
    if (!edited.router.empty())
        values.router = edited.router;
    else if (edited.refusedRouter)
        values.router = edited.refusedRouter;

    // A value that reads as a tag of its own would plant or hide another
    // setting: such a file is not written, as one that cannot be.
    const std::string bytes = BuildConfigFile(values);
    const bool readsAsBuilt = !FirstDifferingTag(ParseConfigText(ConfigTextFromFile(bytes)), values);
    std::vector<FileProblem> problems;
    // One writer of the folder's config.ini at a time; another user's link
    // is not followed (core/locked_file_write.h).
    const AtomicWriteStatus status
        = readsAsBuilt ? ReplaceFileLocked(kConfigFile, bytes, 0600).status : AtomicWriteStatus::NotWritable;
    switch (status) {
    case AtomicWriteStatus::Ok:
        if (written)
            *written = true;
        break;
    case AtomicWriteStatus::CannotCreate:
    case AtomicWriteStatus::NotWritable:
    case AtomicWriteStatus::CannotReplace:
    case AtomicWriteStatus::ForeignLink:
    case AtomicWriteStatus::Busy:
        // The old file stays as it was and the read-back shows what is in
        // force; the log says why the form's values did not stick, and that
        // another writer kept the file the whole wait, when one did.
        AddLogEntry(Ansi("Ошибка записи файла конфигураций"), kConfigFile,
                    status == AtomicWriteStatus::Busy ? Ansi("занят другой программой") : Text(), 2);
        break;
    case AtomicWriteStatus::WriteFailed: return {FileProblem{FileError::Unknown, FullPath(kConfigFile)}};
    case AtomicWriteStatus::CloseFailed:
    case AtomicWriteStatus::DiskFull: return {FileProblem{FileError::DiskFull, FullPath(kConfigFile)}};
    }
    if (auto problem = LoadConfig())
        problems.push_back(*problem);
    return problems;
}
