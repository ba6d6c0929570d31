#pragma once
// The check_host setting: one address-check site or a list of them, asked in
// the written order until one answers with a usable address.

#include <vector>

#include "core/text.h"

struct CheckHostSetting {
    // The sites to ask, in the written order, each once; the default site
    // when the setting leaves none that a request can be made to.
    std::vector<Text> sites;
    // Members no request line may carry, as written: they are skipped.
    std::vector<Text> refused;
    // The setting the updater works with: the text as written when nothing
    // was refused, otherwise the usable sites joined by blanks, or the default.
    Text inForce;
};

// Members are separated by blanks (spaces, tabs) or commas; each is "host",
// "host:port", "http://host[:port]" or "https://host[:port]". A text of
// nothing but separators is refused whole. The configuration read, the
// settings form and the command line all check the setting here.
CheckHostSetting ReadCheckHostSetting(const Text& setting);
