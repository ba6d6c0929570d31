// The external address check.

#include "engine/check_page.h"
#include "engine/updater_dlg.h"

bool CUpdaterDlg::GetExternalIp()
{
    // No page leaves the previous address in place, while a page without an address clears it, so
    // the next SyncZones checks again before updating zones.
    const Text page = HttpGet(m_strCheckHost + "/index.php");
    if (page.empty())
        return false;

    if (const auto address = CutCheckPageAddress(page)) {
        m_strCurrentIp = *address;
        AddLogEntry(Ansi("Ваш IP:"), m_strCurrentIp, "", 0);
        return true;
    }
    m_strCurrentIp = Text();
    AddLogEntry(Ansi("Ошыбка получения реального IP"), "", "", 2);
    return false;
}
