// The hosting service's web pages: logon, zone read, zone update, zone list.

#include "core/codepage.h"
#include "core/service_pages.h"
#include "core/updater.h"

// The password travels only in the request; no entry ever carries it.
bool Updater::Logon(const Text& user, const Text& password)
{
    if (!ServiceHostSet())
        return false;
    const Page page = HttpGet(LogonAddress(m_settings.serviceHost, user, password));
    if (IsLoggedOnPage(page.text)) {
        AddLogEntry(user, Ansi(", авторизация прошла успешно"), "", 0);
        return true;
    }
    // A service that cannot be reached says nothing about the password.
    if (!page.Fetched()) {
        if (page.status != FetchStatus::RequestNotFormed && !Aborted())
            AddLogEntry(Ansi("Оштибка соединения с"), m_settings.serviceHost, "", 2);
        return false;
    }
    AddLogEntry(user, Ansi(", ошибка авторизации"), "", 2);
    return false;
}

bool Updater::Logon()
{
    if (!m_settings.unopenedPassword)
        return Logon(m_settings.user, m_settings.password);
    // The attempts keep a streak of their own, as a zone's do, so that the
    // same entry raises no balloon at every tick. No zone can have this
    // name: a line of config.ini holds no line end.
    static const Text kLogonStreak("\n");
    m_repeatedFailures.BeginAttempt(kLogonStreak);
    SettingRefused("pwd");
    m_repeatedFailures.EndAttempt(true);
    return false;
}

bool Updater::ServiceHostSet()
{
    if (!m_settings.serviceHost.empty())
        return true;
    SettingRefused("service_host");
    return false;
}

std::optional<Text> Updater::ReadZoneIp(const Text& zone)
{
    const Page page = HttpGet(ZoneReadAddress(m_settings.serviceHost, zone));
    if (!page.Fetched() || page.text.empty()) {
        // A page that never came is as much a failed read as a wrong one;
        // only the program's end passes in silence.
        if (!Aborted())
            AddLogEntry(zone, Ansi("Ошибка получения IP"), "", 2);
        return std::nullopt;
    }

    if (const auto record = CutZoneRecord(page.text)) {
        AddLogEntry(Ansi("Получен IP"), zone, *record, 0);
        return record;
    }
    AddLogEntry(zone, Ansi("Ошибка получения IP"), "", 2);
    return std::nullopt;
}

bool Updater::UpdateZoneIp(const Text& zone, const Text& address)
{
    AddLogEntry(Ansi("Обновление"), zone, Ansi("запущено..."), 1);
    const Page sent = HttpGet(ZoneUpdateAddress(m_settings.serviceHost, zone, address));
    if (!sent.Fetched() || sent.text.empty()) {
        if (!Aborted())
            AddLogEntry(zone, Ansi("Ошибка изменения IP"), zone, 2);
        return false;
    }

    if (ReadZoneIp(zone) == address) {
        AddLogEntry("IP", zone, Ansi("изменен"), 1);
        return true;
    }
    AddLogEntry(zone, Ansi("Ошибка изменения IP"), zone, 2);
    return false;
}

std::optional<std::vector<Text>> Updater::FetchZoneList()
{
    if (!ServiceHostSet())
        return std::nullopt;
    auto names = CutZoneList(HttpGet(ZoneListAddress(m_settings.serviceHost)).text, kMaxZones);
    if (!names) {
        AddLogEntry(Ansi("Ошибка получения списка зон"), "", "", 2);
        return std::nullopt;
    }
    m_events.ZoneListRead(*names);
    AddLogEntry(Ansi("Список зон получен успешно"), "", "", 1);
    return names;
}
