// The external address check.

#include "core/check_page.h"
#include "core/updater.h"

std::optional<Text> Updater::GetExternalIp()
{
    const Page page = HttpGet(m_settings.checkHost + "/index.php");
    if (!page.Fetched() || page.text.empty()) {
        // An outage is said once, not at every tick it lasts; a request that
        // could not be formed has had its entry from the fetch already.
        if (!m_checkUnreachable && page.status != FetchStatus::RequestNotFormed && !Aborted())
            AddLogEntry(Ansi("Оштибка соединения с"), m_settings.checkHost, "", 2);
        m_checkUnreachable = true;
        m_status.checkFailed = true;
        m_status.checkUnreachable = true;
        m_status.checkHost = m_settings.checkHost;
        ReportStatus();
        return std::nullopt;
    }
    m_checkUnreachable = false;
    m_status.checkUnreachable = false;

    if (const auto address = CutCheckPageAddress(page.text)) {
        m_strCurrentIp = *address;
        AddLogEntry(Ansi("Ваш IP:"), m_strCurrentIp, "", 0);
        m_status.address = m_strCurrentIp;
        m_status.checkedAt = m_clock->LocalNow();
        m_status.checkFailed = false;
        ReportStatus();
        return m_strCurrentIp;
    }
    m_strCurrentIp = Text();
    AddLogEntry(Ansi("Ошыбка получения реального IP"), "", "", 2);
    m_status.checkFailed = true;
    ReportStatus();
    return std::nullopt;
}
