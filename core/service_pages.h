#pragma once
// The hosting service's web interface as the program sees it: the request
// addresses it builds and the fixed markers it cuts out of the pages.

#include <optional>
#include <vector>

#include "core/text.h"

// Letters, digits and "-", ".", "_", "~" pass; every other byte becomes "%"
// and two upper-case hex digits. Works on the bytes as they are (Windows-1251).
Text PercentEncode(const Text& value);

// Page addresses for the program's page fetch: host, path and query, with
// the parameters in the order the service's forms send them.
Text LogonAddress(const Text& host, const Text& user, const Text& password);
Text ZoneReadAddress(const Text& host, const Text& zone);
Text ZoneUpdateAddress(const Text& host, const Text& zone, const Text& address);
Text ZoneListAddress(const Text& host);

// True when the page is the one a logged-on account gets after logging on.
bool IsLoggedOnPage(const Text& page);

// The address record on a zone's edit page, or nothing when the page holds
// no selected A record with a dotted-quad address in its field.
std::optional<Text> CutZoneRecord(const Text& page);

// The zone names on the zone list page in page order, at most maxNames of
// them, or nothing when the page is no zone list (empty, the logon form, no
// rows). Never yields an empty name or one with a control character.
std::optional<std::vector<Text>> CutZoneList(const Text& page, int maxNames);
