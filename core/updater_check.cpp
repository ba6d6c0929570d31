// The external address check.

#include "core/check_page.h"
#include "core/check_sites.h"
#include "core/ipv4.h"
#include "core/updater.h"

struct Updater::FailedSite {
    Text site;
    bool reached = false; // a page came back, but without a public address
    FetchStatus status = FetchStatus::NotSent;
};

std::optional<Text> Updater::GetExternalIp()
{
    // Always from the first site: a rotation would flip the address between
    // two sites that answer differently.
    const std::vector<Text> sites = ReadCheckHostSetting(m_settings.checkHost).sites;
    std::vector<FailedSite> failed;
    for (const Text& site : sites) {
        const Page page = HttpGet(site + "/index.php");
        const bool reached = page.Fetched() && !page.text.empty();
        std::optional<Text> address = reached ? CutCheckPageAddress(page.text) : std::nullopt;
        // A captive portal or a proxy in the LAN answers with an address
        // that would cut every zone off from the outside.
        if (address && !IsPublicAddress(*address))
            address.reset();
        if (address) {
            CheckSiteAnswered(site, *address, failed);
            return m_strCurrentIp;
        }
        if (reached)
            m_strCurrentIp = Text();
        failed.push_back({site, reached, page.status});
        if (Aborted())
            break;
    }
    CheckFailed(failed.back(), sites.size() > 1);
    return std::nullopt;
}

void Updater::CheckSiteAnswered(const Text& site, const Text& address, const std::vector<FailedSite>& before)
{
    // Sites asked before it failed: said once per outage, in the log only,
    // as a later site stood in for them.
    for (const FailedSite& down : before) {
        if (m_checkSitesDown.insert(down.site).second)
            AddLogEntry(down.reached ? Ansi("Ошыбка получения реального IP") : Ansi("Оштибка соединения с"), down.site,
                        "", 0);
    }
    m_checkSitesDown.erase(site);
    m_checkUnreachable = false;
    m_status.checkUnreachable = false;

    m_strCurrentIp = address;
    AddLogEntry(Ansi("Ваш IP:"), m_strCurrentIp, "", 0);
    m_status.address = m_strCurrentIp;
    m_status.addressSite = site;
    m_status.checkedAt = m_clock->LocalNow();
    m_status.checkFailed = false;
    ReportStatus();
}

void Updater::CheckFailed(const FailedSite& last, bool severalSites)
{
    m_status.checkFailed = true;
    m_status.checkHost = last.site;
    if (!last.reached) {
        // An outage is said once, not at every tick it lasts; a request that
        // could not be formed has had its entry from the fetch already.
        if (!m_checkUnreachable && last.status != FetchStatus::RequestNotFormed && !Aborted())
            AddLogEntry(Ansi("Оштибка соединения с"), last.site, "", 2);
        m_checkUnreachable = true;
        m_status.checkUnreachable = true;
        ReportStatus();
        return;
    }
    m_checkUnreachable = false;
    m_status.checkUnreachable = false;
    // One site needs no name: the entry stays what it has always been.
    AddLogEntry(Ansi("Ошыбка получения реального IP"), severalSites ? last.site : Text(), "", 2);
    ReportStatus();
}
