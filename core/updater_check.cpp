// The external address check.

#include "core/check_page.h"
#include "core/updater.h"

std::optional<Text> Updater::GetExternalIp()
{
    const Page page = HttpGet(m_settings.checkHost + "/index.php");
    if (!page.Fetched() || page.text.empty())
        return std::nullopt;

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
