// The dry run: a synchronisation's reading half, reported instead of acted on.

#include <algorithm>

#include "core/check_sites.h"
#include "core/updater.h"

// Walks the steps of a synchronisation up to the zone reads and sends no update. DryRun loads the
// configuration, checks the settings, finds the address, logs on and reads the zones, stopping at
// the first step before the zones that fails; Complete then tells whether every step gave its
// result.
bool DryRunReport::Complete() const
{
    return !configProblem && unusableSettings.empty() && address && loggedOn
        && std::all_of(zones.begin(), zones.end(), [](const ZonePreview& zone) { return zone.record.has_value(); });
}

DryRunReport Updater::DryRun()
{
    const bool logOffDisk = m_logOffDisk;
    m_logOffDisk = true;
    // The steps run in a lambda so that each early return still passes the line that puts
    // m_logOffDisk back to its earlier value.
    DryRunReport report = [this] {
        DryRunReport read;
        read.configProblem = LoadConfig();
        if (read.configProblem)
            return read;
        read.unusableSettings = SettingsThatCannotServe();
        if (!read.unusableSettings.empty())
            return read;
        read.address = GetExternalIp();
        if (!read.address)
            return read;
        read.loggedOn = Logon();
        if (!read.loggedOn)
            return read;
        const std::size_t zoneCount = std::min<std::size_t>(m_settings.zones.size(), kMaxZones);
        for (std::size_t i = 0; i < zoneCount; ++i) {
            ZonePreview& zone = read.zones.emplace_back();
            zone.zone = m_settings.zones[i];
            zone.record = ReadZoneIp(zone.zone);
            // A zone that could not be read stays false here; its empty record is what makes
            // Complete fail.
            zone.wouldChange = zone.record && *zone.record != *read.address;
        }
        return read;
    }();
    m_logOffDisk = logOffDisk;
    return report;
}

std::vector<Text> Updater::SettingsThatCannotServe()
{
    // The read has said each refused setting already; a service site never
    // written is said here, where it stops the run.
    std::vector<Text> tags;
    if (m_settings.unopenedPassword)
        tags.emplace_back("pwd");
    // A list with some members refused still serves through the others, so only one with no usable
    // site stops the run.
    if (m_settings.refusedCheckHost && ReadCheckHostSetting(*m_settings.refusedCheckHost).NoneUsable())
        tags.emplace_back("check_host");
    if (m_settings.serviceHost.empty()) {
        if (!m_settings.refusedServiceHost)
            SettingRefused("service_host");
        tags.emplace_back("service_host");
    }
    return tags;
}
