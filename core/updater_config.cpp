// config.ini: reading it into the settings in force, and saving the
// settings a form edited.

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "core/atomic_file.h"
#include "core/codepage.h"
#include "core/config_text.h"
#include "core/http_session.h"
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

std::optional<FileProblem> Updater::LoadConfig()
{
    m_settings.zones.clear();

    std::string bytes;
    switch (ReadConfigFile(kConfigFile, bytes)) {
    case ConfigReadStatus::Ok: break;
    case ConfigReadStatus::CannotOpen: return FileProblem{FileError::ConfigMissing, FullPath(kConfigFile)};
    case ConfigReadStatus::ReadFailed: return FileProblem{FileError::Unknown, FullPath(kConfigFile)};
    }
    const ConfigValues values = ParseConfigText(ConfigTextFromFile(bytes));

    m_settings.user = values.user;
    const std::optional<std::string> password = UnprotectPassword(values.password.bytes());
    m_settings.password = Text(password.value_or(std::string()));
    m_settings.unopenedPassword.reset();
    if (!password) {
        m_settings.unopenedPassword = values.password;
        AddLogEntry(Ansi("Ошибка в настройке"), "pwd", "", 2);
    }
    m_settings.checkMinutes = values.checkMinutes;
    m_settings.notifySeconds = values.notifySeconds;
    m_settings.hideAtStart = values.hide;
    m_settings.logSizeKb = values.logSizeKb;
    m_settings.zones = values.zones;

    // A host setting that could not form a request line is refused, so that
    // the default keeps the program working. The refused value itself stays
    // out of the log: it may hold line ends.
    const auto takeHost = [this](const std::optional<Text>& value, const Text& fallback, const char* tag,
                                 std::optional<Text>& refused) {
        refused.reset();
        if (!value)
            return fallback;
        if (IsValidHostSetting(value->bytes()))
            return *value;
        AddLogEntry(Ansi("Ошибка в настройке"), tag, "", 2);
        refused = *value;
        return fallback;
    };
    m_settings.checkHost = takeHost(values.checkHost, kDefaultCheckHost, "check_host", m_settings.refusedCheckHost);
    m_settings.serviceHost = takeHost(values.serviceHost, Text(), "service_host", m_settings.refusedServiceHost);

    // New settings may have mended what kept failing: the next failure is heard.
    m_repeatedFailures.Clear();
    m_events.SettingsLoaded(m_settings);
    m_tickAfterConfigRead = true;
    m_timer.Arm(kFirstTickDelayMs);
    return std::nullopt;
}

std::vector<FileProblem> Updater::SaveConfig(const Settings& edited, bool* written)
{
    // The form's values are in force even when the file cannot take them;
    // the zones only once the file is read back.
    std::vector<Text> zones = std::move(m_settings.zones);
    m_settings = edited;
    m_settings.zones = std::move(zones);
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
    if (edited.checkHost != Text(kDefaultCheckHost))
        values.checkHost = edited.checkHost;
    else if (edited.refusedCheckHost)
        values.checkHost = edited.refusedCheckHost;
    if (!edited.serviceHost.empty())
        values.serviceHost = edited.serviceHost;
    else if (edited.refusedServiceHost)
        values.serviceHost = edited.refusedServiceHost;

    std::vector<FileProblem> problems;
    switch (WriteFileAtomically(kConfigFile, BuildConfigFile(values), 0600)) {
    case AtomicWriteStatus::Ok:
        if (written)
            *written = true;
        break;
    case AtomicWriteStatus::CannotCreate:
    case AtomicWriteStatus::NotWritable:
    case AtomicWriteStatus::CannotReplace:
        // The old file stays as it was and the read-back shows what is in
        // force; the log says why the form's values did not stick.
        AddLogEntry(Ansi("Ошибка записи файла конфигураций"), kConfigFile, "", 2);
        break;
    case AtomicWriteStatus::WriteFailed: return {FileProblem{FileError::Unknown, FullPath(kConfigFile)}};
    case AtomicWriteStatus::CloseFailed:
    case AtomicWriteStatus::DiskFull: return {FileProblem{FileError::DiskFull, FullPath(kConfigFile)}};
    }
    if (auto problem = LoadConfig())
        problems.push_back(*problem);
    return problems;
}
