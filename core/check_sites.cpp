/*
 * Splits the setting in one pass, sorts members into sites to ask, refused or merely counted, then
 * derives the text in force, with the default site standing in when none is left.
 */
#include "core/check_sites.h"

#include <algorithm>

#include "core/http_session.h"
#include "core/settings.h"

namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

} // namespace

CheckHostSetting ReadCheckHostSetting(const Text& setting)
{
    CheckHostSetting read;
    const std::string& s = setting.bytes();
    std::size_t members = 0;
    for (std::size_t at = 0; at < s.size();) {
        if (IsSeparator(s[at])) {
            ++at;
            continue;
        }
        const auto end = static_cast<std::size_t>(
            std::find_if(s.begin() + static_cast<std::ptrdiff_t>(at), s.end(), IsSeparator) - s.begin());
        // Counted before any test, so refused and repeated members use up the limit too.
        if (++members > kMaxCheckSites) {
            ++read.ignored;
        } else {
            // The search for a repeat runs over at most kMaxCheckSites sites.
            const Text member(s.substr(at, end - at));
            if (!IsValidHostSetting(member.bytes()))
                read.refused.push_back(member);
            else if (std::find(read.sites.begin(), read.sites.end(), member) == read.sites.end())
                read.sites.push_back(member);
        }
        at = end;
    }
    // Separators alone, such as " , ", give no member; an empty setting falls back with nothing
    // refused.
    if (members == 0 && !setting.empty())
        read.refused.push_back(setting);

    if (read.sites.empty()) {
        read.fellBack = true;
        read.sites.push_back(kDefaultCheckHost);
        read.inForce = kDefaultCheckHost;
    } else if (read.refused.empty() && read.ignored == 0) {
        // A repeat is neither refused nor ignored, so the text stays in force with the repeat in
        // it.
        read.inForce = setting;
    } else {
        for (const Text& site : read.sites)
            read.inForce += (read.inForce.empty() ? Text() : Text(" ")) + site;
    }
    return read;
}
