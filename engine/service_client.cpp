// The hosting service's web pages: logon, zone read, zone update, zone list.

#include <QListWidget>

#include "engine/codepage.h"
#include "engine/service_pages.h"
#include "engine/updater_dlg.h"

// The password travels only in the request; no entry ever carries it.
bool CUpdaterDlg::Logon(const Text& user, const Text& password)
{
    // Only this request is built with the user and password; the zone addresses below take
    // neither, so SyncZones logs on before it touches a zone.
    const Text page = HttpGet(LogonAddress(m_strServiceHost, user, password));
    if (IsLoggedOnPage(page)) {
        AddLogEntry(user, Ansi(", авторизация прошла успешно"), "", 0);
        return true;
    }
    AddLogEntry(user, Ansi(", ошибка авторизации"), "", 2);
    return false;
}

bool CUpdaterDlg::ReadZoneIp(const Text& zone)
{
    const Text page = HttpGet(ZoneReadAddress(m_strServiceHost, zone));
    if (page.empty())
        return false;

    if (const auto record = CutZoneRecord(page)) {
        m_strZoneIp = *record;
        AddLogEntry(Ansi("Получен IP"), zone, m_strZoneIp, 0);
        return true;
    }
    // One field serves all zones, so it is cleared here, or the address of the zone read before
    // would pass for this one's.
    m_strZoneIp = Text();
    AddLogEntry(zone, Ansi("Ошибка получения IP"), "", 2);
    return false;
}

bool CUpdaterDlg::UpdateZoneIp(const Text& zone, const Text& address)
{
    AddLogEntry(Ansi("Обновление"), zone, Ansi("запущено..."), 1);
    if (HttpGet(ZoneUpdateAddress(m_strServiceHost, zone, address)).empty())
        return false;

    // Success is judged by reading the zone back, not by the update's reply. If no page comes,
    // m_strZoneIp keeps its earlier value, which SyncZones has already found to differ from the
    // address, so the update counts as failed.
    ReadZoneIp(zone);
    if (m_strZoneIp == address) {
        AddLogEntry("IP", zone, Ansi("изменен"), 1);
        return true;
    }
    AddLogEntry(zone, Ansi("Ошибка изменения IP"), zone, 2);
    return false;
}

bool CUpdaterDlg::FetchZoneList()
{
    const auto names = CutZoneList(HttpGet(ZoneListAddress(m_strServiceHost)), kMaxZones);
    if (!names) {
        AddLogEntry(Ansi("Ошибка получения списка зон"), "", "", 2);
        return false;
    }
    // Cleared only once a new list has been cut from the page, so a failed fetch leaves the shown
    // zones as they were.
    m_lstZones->clear();
    for (const Text& name : *names)
        m_lstZones->addItem(QString::fromStdString(AnsiToUtf8(name)));
    m_lstZones->sortItems();
    AddLogEntry(Ansi("Список зон получен успешно"), "", "", 1);
    return true;
}
