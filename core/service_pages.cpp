#include "core/service_pages.h"

#include <algorithm>

#include "core/ipv4.h"

namespace {

constexpr const char* kLoggedOnMarker = "<tr><td><a href=addzone.php ";
constexpr const char* kRecordSelector = "<option selected>A</option>";
constexpr const char* kSubmitButton = "<input type=submit";
constexpr const char* kLogonForm = "<form method=\"post\" action=\"logon.php\">";
constexpr const char* kZoneRow = "<tr><td><a href=edit.php?zone=";
constexpr int kZoneRowLength = 30;

// The address field stands this far from the first character of the
// selector, and three characters close it before the button.
constexpr int kRecordOffset = 276;
constexpr int kFieldCloseLength = 3;

// A logged-on page starts with its own markup; a marker at its very start
// is no such page.
constexpr int kLoggedOnMarkerMinIndex = 2;

// Already percent-encoded: the KOI8-R bytes of the Russian for "update".
constexpr const char* kUpdateSval = "%EF%C2%CE%CF%D7%C9%D4%D8";

bool PassesUnencoded(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// A line end or another control character in a name would forge lines in
// every log entry about that zone.
bool HasControlCharacter(const Text& name)
{
    const std::string& bytes = name.bytes();
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

} // namespace

Text PercentEncode(const Text& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.bytes().size() * 3);
    for (const char ch : value.bytes()) {
        const auto c = static_cast<unsigned char>(ch);
        if (PassesUnencoded(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return Text(std::move(out));
}

Text LogonAddress(const Text& host, const Text& user, const Text& password)
{
    return host + "/logon.php?user=" + PercentEncode(user) + "&pwd=" + PercentEncode(password);
}

Text ZoneReadAddress(const Text& host, const Text& zone) { return host + "/edit.php?zone=" + PercentEncode(zone); }

Text ZoneUpdateAddress(const Text& host, const Text& zone, const Text& address)
{
    return host + "/edit.php?f1=&f2=A&f3=&f4=" + PercentEncode(address) + "&sval=" + kUpdateSval
        + "&zone=" + PercentEncode(zone) + "&lnum=3&updatezone=1";
}

Text ZoneListAddress(const Text& host) { return host + "/zonelist.php"; }

bool IsLoggedOnPage(const Text& page) { return page.find(kLoggedOnMarker, 0) >= kLoggedOnMarkerMinIndex; }

std::optional<Text> CutZoneRecord(const Text& page)
{
    const int selector = page.find(kRecordSelector, 0);
    if (selector < 0)
        return std::nullopt;
    const int start = selector + kRecordOffset;
    const int button = page.find(kSubmitButton, start);
    if (button < 0)
        return std::nullopt;
    Text record = page.mid(start, button - kFieldCloseLength - start);
    if (!IsDottedQuad(record))
        return std::nullopt;
    return record;
}

std::optional<std::vector<Text>> CutZoneList(const Text& page, int maxNames)
{
    if (page.empty() || page.find(kLogonForm, 0) >= 0 || page.find(kZoneRow, 0) < 0)
        return std::nullopt;

    std::vector<Text> names;
    int from = 0;
    while (static_cast<int>(names.size()) < maxNames) {
        const int start = page.find(kZoneRow, from) + kZoneRowLength;
        const int end = page.find(">", start);
        if (end < 0)
            break; // a row cut short: no name to take
        Text name = page.mid(start, end - start);
        // Skipped too: a name that opens a tag, which config.ini would read
        // back as a setting of its own once the list is saved.
        if (!name.empty() && !HasControlCharacter(name) && name.find("<", 0) < 0)
            names.push_back(std::move(name));
        from = end;
        if (page.find(kZoneRow, end) <= 0)
            break;
    }
    return names;
}
