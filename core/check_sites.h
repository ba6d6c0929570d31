#pragma once
// The check_host setting: one address-check site or a list of them, asked in
// the written order until one answers with a usable address.

#include <cstddef>
#include <vector>

#include "core/text.h"

// The most members a list may hold: each dead site costs a check its whole
// request time, and a check must end within minutes.
inline constexpr std::size_t kMaxCheckSites = 10;

struct CheckHostSetting {
    // The sites to ask, in the written order, each once; the default site
    // when the setting leaves none that a request can be made to.
    std::vector<Text> sites;
    // Members no request line may carry, as written: they are skipped.
    std::vector<Text> refused;
    // Members after the first kMaxCheckSites, neither read nor asked.
    std::size_t ignored = 0;
    // The default stands in: the setting named no site that can be asked.
    bool fellBack = false;
    // The setting the updater works with: the text as written when nothing
    // was refused or ignored, otherwise the usable sites joined by blanks,
    // or the default.
    Text inForce;

    // A setting that was written, and none of whose members can be asked.
    bool NoneUsable() const { return fellBack && !refused.empty(); }
};

// Members are separated by blanks (spaces, tabs) or commas; each is "host",
// "host:port", "http://host[:port]" or "https://host[:port]". A text of
// nothing but separators is refused whole. Only the first kMaxCheckSites
// members are read; the rest are counted. The configuration read, the
// settings form and the command line all check the setting here, in time
// linear in its length.
CheckHostSetting ReadCheckHostSetting(const Text& setting);
