/*
 * Turns one TAG=VALUE argument into a checked setting, or into a sentence that says why it is
 * refused. TakeSettingAssignment splits the argument, turns away unknown tags and tag marks, and
 * then hands the value to the rule for its tag: the number table, the zone list, the text settings
 * or the router address. Each rule ends in Accept or Refuse, so a result carries either an
 * assignment or a reason. Nothing is saved here; values arrive as UTF-8 and leave as Text in the
 * program's code page.
 */
#include "core/setting_assignment.h"

#include <algorithm>

#include "core/check_sites.h"
#include "core/codepage.h"
#include "core/http_session.h"
#include "core/int_field.h"
#include "core/ipv4.h"
#include "core/settings.h"

namespace {

struct NumberRule {
    const char* tag;
    std::optional<IntFieldRange> range;
};

// A tag without a range has no bounds of its own here. A new row also needs its tag in
// AssignableSettings, or the argument is refused before this table is looked at.
const NumberRule kNumbers[] = {
    {"check_t", kCheckMinutesRange},
    {"notyfy_t", std::nullopt},
    // The form's check box writes nothing else.
    {"hide", IntFieldRange{0, 1}},
    {"log_size", kLogSizeKbRange},
    // 1 watches the network and the router, 0 leaves the periodic checks only.
    {"watch", IntFieldRange{0, 1}},
};

// The tag is said back as typed, so this is called only once it has matched a known name.
AssignmentResult Refuse(const std::string& tag, const std::string& rule) { return {std::nullopt, tag + " " + rule}; }

AssignmentResult Accept(const std::string& tag, std::vector<Text> values)
{
    return {SettingAssignment{tag, std::move(values)}, {}};
}

// Bytes from 0x80 up pass, as they are parts of UTF-8 characters. The cast is needed where char is
// signed: without it those bytes would be negative and count as control characters.
bool HasControl(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// In config.ini such a value could read as a tag of its own (line ends are
// each rule's own control characters).
bool HoldsTagMark(std::string_view text) { return text.find_first_of("<>") != std::string_view::npos; }

// A name that can be said back on a terminal as it is.
bool IsPlainName(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// An empty list gives no parts, not one empty part, so "zones nothing" can be said. Elsewhere
// empty parts are kept: "a,,b" gives three and "a," gives two, which lets TakeZones refuse them.
std::vector<std::string_view> SplitAtCommas(std::string_view list)
{
    std::vector<std::string_view> parts;
    if (list.empty())
        return parts;
    for (;;) {
        const std::size_t comma = list.find(',');
        parts.push_back(list.substr(0, comma));
        if (comma == std::string_view::npos)
            return parts;
        list.remove_prefix(comma + 1);
    }
}

// An empty list is accepted with no values. Names keep their order, and one typed twice is kept
// twice. One bad name refuses the whole list.
AssignmentResult TakeZones(std::string_view list)
{
    const std::string rule
        = "takes at most " + std::to_string(kMaxZones) + " zone names separated by commas, none empty";
    const std::vector<std::string_view> names = SplitAtCommas(list);
    if (names.size() > static_cast<std::size_t>(kMaxZones))
        return Refuse(kZonesSetting, rule);
    std::vector<Text> zones;
    for (std::string_view name : names) {
        // "a.example, b.example" as a shell user may well type it.
        while (!name.empty() && name.front() == ' ')
            name.remove_prefix(1);
        // Only spaces are trimmed; a tab stays and is refused below as a control character.
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        const std::optional<Text> zone = TextInCodePage(name);
        if (name.empty() || HasControl(name) || name.find(' ') != std::string_view::npos)
            return Refuse(kZonesSetting, rule + ", without spaces or control characters");
        if (!zone)
            return Refuse(kZonesSetting, "takes only characters Windows-1251 has");
        zones.push_back(*zone);
    }
    return Accept(kZonesSetting, std::move(zones));
}

} // namespace

// Converts there and back and compares the bytes: a character the code page lacks does not return
// as it was, so the text is refused instead of being stored altered.
std::optional<Text> TextInCodePage(std::string_view utf8)
{
    Text ansi = Utf8ToAnsi(utf8);
    if (AnsiToUtf8(ansi) != utf8)
        return std::nullopt;
    return ansi;
}

// The refusal of an unknown tag lists the names in this order. Each name here needs a rule in
// TakeSettingAssignment; "pwd" is left out because it is answered before the lookup.
const std::vector<std::string>& AssignableSettings()
{
    static const std::vector<std::string> tags{"user",        "check_t",    "notyfy_t",     "hide",  "log_size",
                                               kZonesSetting, "check_host", "service_host", "watch", "router"};
    return tags;
}

AssignmentResult TakeSettingAssignment(std::string_view utf8)
{
    // Nothing of what was typed is said back but a known tag: a value may be
    // a password, or hold what a terminal takes as its commands.
    const std::size_t equals = utf8.find('=');
    if (equals == std::string_view::npos)
        return {std::nullopt, "TAG=VALUE expected, and an argument has no ="};
    // The split is at the first =, so a value may hold more of them: "user=a=b" gives the value
    // "a=b".
    const std::string tag(utf8.substr(0, equals));
    const std::string_view value = utf8.substr(equals + 1);
    if (tag == "pwd")
        return Refuse(tag, "is set with --set-password, which reads it from standard input");
    const std::vector<std::string>& known = AssignableSettings();
    if (std::find(known.begin(), known.end(), tag) == known.end()) {
        std::string names;
        for (const std::string& name : known)
            names += (names.empty() ? "" : ", ") + name;
        return {std::nullopt,
                (IsPlainName(tag) ? "no setting is named " + tag : std::string("no setting has such a name"))
                    + "; the settings are " + names};
    }
    // Stands ahead of the rules so that it covers the zone list, the hosts and the user name
    // alike.
    if (HoldsTagMark(value))
        return Refuse(tag, "takes no < or >");

    for (const NumberRule& rule : kNumbers) {
        if (tag != rule.tag)
            continue;
        const IntFieldResult number = TakeIntField(Utf8ToAnsi(value).bytes(), rule.range);
        // A switch is said as one: "on", "off" or "yes" is no integer either.
        const bool onOff = rule.range && rule.range->low == 0 && rule.range->high == 1;
        if (number.status != IntFieldStatus::Ok && onOff)
            return Refuse(tag, "takes 0 or 1");
        switch (number.status) {
        // The parsed number is written out anew, so the setting does not keep the typed spelling.
        case IntFieldStatus::Ok: return Accept(tag, {Text(std::to_string(number.value))});
        case IntFieldStatus::NotAnInteger: return Refuse(tag, "takes an integer");
        case IntFieldStatus::OutOfRange:
            // Reads rule.range without a check, so it relies on OutOfRange being reported only for
            // a rule that has a range.
            return Refuse(tag,
                          "takes an integer between " + std::to_string(rule.range->low) + " and "
                              + std::to_string(rule.range->high));
        }
    }
    if (tag == kZonesSetting)
        return TakeZones(value);
    if (tag == "user" || tag == "check_host" || tag == "service_host") {
        if (HasControl(value))
            return Refuse(tag, "takes one line without control characters");
        const std::optional<Text> text = TextInCodePage(value);
        if (!text)
            return Refuse(tag, "takes only characters Windows-1251 has");
        // Empty hosts are allowed: the default check site, and no service.
        if (tag == "check_host" && !value.empty()) {
            // Too many sites and malformed sites are told apart, the count first, so that a list
            // with both faults is answered with the limit.
            const CheckHostSetting sites = ReadCheckHostSetting(*text);
            if (sites.ignored > 0)
                return Refuse(tag, "takes at most " + std::to_string(kMaxCheckSites) + " sites");
            if (!sites.refused.empty())
                return Refuse(tag,
                              "takes sites separated by blanks or commas, each host, host:port, "
                              "http://host[:port] or https://host[:port]");
        }
        if (tag == "service_host" && !value.empty() && !IsValidHostSetting(text->bytes()))
            return Refuse(tag, "takes host, host:port, http://host[:port] or https://host[:port]");
        return Accept(tag, {*text});
    }
    // Empty: the default route's gateway.
    if (tag == "router") {
        // The value goes into Text without conversion: a dotted IPv4 address is plain ASCII, whose
        // bytes are the same in UTF-8 and Windows-1251.
        if (!value.empty() && !IsRouterAddress(Text(value)))
            return Refuse(tag,
                          "takes the router's IPv4 address, e.g. 192.168.1.1 (not 0.0.0.0, 255.255.255.255 or a "
                          "multicast address), or nothing for the default gateway");
        return Accept(tag, {Text(value)});
    }
    // Every known tag is taken above.
    return {std::nullopt, "no setting is named " + tag};
}
