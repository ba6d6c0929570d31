#include "core/config_edit.h"

#include "core/config_text.h"

namespace {

// CR LF unless the file already ends its lines in LF alone.
std::string LineEnd(const std::string& bytes)
{
    const std::size_t lf = bytes.find('\n');
    return lf != std::string::npos && (lf == 0 || bytes[lf - 1] != '\r') ? "\n" : "\r\n";
}

std::string Element(const std::string& tag, const Text& value)
{
    return "<" + tag + ">" + value.bytes() + "</" + tag + ">";
}

// Where the element the reading takes begins and where its value begins and
// ends; npos for begin when there is none.
struct Span {
    std::size_t begin = std::string::npos;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    bool closed = false;
};

Span FindElement(const std::string& bytes, const std::string& tag)
{
    Span span;
    const std::string open = "<" + tag + ">";
    span.begin = bytes.find(open);
    if (span.begin == std::string::npos)
        return span;
    span.valueBegin = span.begin + open.size();
    // The reading takes the first closing tag in the whole text; one before
    // the opening tag leaves the value unreadable.
    const std::size_t close = bytes.find("</" + tag + ">");
    span.closed = close != std::string::npos && close >= span.valueBegin;
    span.valueEnd = span.closed ? close : span.valueBegin;
    return span;
}

std::string AppendLine(const std::string& bytes, const std::string& line)
{
    if (bytes.empty())
        return line;
    const bool endsLine = bytes.back() == '\n';
    return bytes + (endsLine ? "" : LineEnd(bytes)) + line;
}

// The reading's values once the assignment is made.
void Assign(ConfigValues& values, const SettingAssignment& set)
{
    if (set.tag == kZonesSetting) {
        values.zones = set.values;
        return;
    }
    const Text& value = set.values.front();
    const auto host = [&value] { return value.empty() ? std::nullopt : std::optional<Text>(value); };
    if (set.tag == "user")
        values.user = value;
    else if (set.tag == "pwd")
        values.password = value;
    else if (set.tag == "check_t")
        values.checkMinutes = ReadInteger(value);
    else if (set.tag == "notyfy_t")
        values.notifySeconds = ReadInteger(value);
    else if (set.tag == "hide")
        values.hide = ReadInteger(value);
    else if (set.tag == "log_size")
        values.logSizeKb = ReadInteger(value);
    else if (set.tag == "check_host")
        values.checkHost = host();
    else if (set.tag == "service_host")
        values.serviceHost = host();
    else if (set.tag == "watch")
        values.watch = ReadInteger(value);
    else if (set.tag == "router")
        values.router = host();
}

ConfigValues ReadValues(const std::string& bytes) { return ParseConfigText(ConfigTextFromFile(bytes)); }

} // namespace

std::optional<std::string> SetConfigValue(const std::string& bytes, const std::string& tag, const Text& value)
{
    const Span span = FindElement(bytes, tag);
    if (span.begin == std::string::npos)
        return AppendLine(bytes, Element(tag, value));
    if (!span.closed)
        return std::nullopt;
    std::string edited = bytes;
    edited.replace(span.valueBegin, span.valueEnd - span.valueBegin, value.bytes());
    return edited;
}

std::optional<std::string> SetConfigZones(const std::string& bytes, const std::vector<Text>& zones)
{
    std::string edited = bytes;
    std::size_t insertAt = std::string::npos;
    for (int i = 0; i < kConfigMaxZones; ++i) {
        const std::string tag = "zone" + std::to_string(i);
        const Span span = FindElement(edited, tag);
        if (span.begin == std::string::npos)
            continue;
        if (!span.closed)
            return std::nullopt;
        std::size_t end = span.valueEnd + tag.size() + 3;
        if (edited.compare(end, 2, "\r\n") == 0)
            end += 2;
        else if (end < edited.size() && edited[end] == '\n')
            end += 1;
        edited.erase(span.begin, end - span.begin);
        // An element after the place found leaves that place where it is.
        if (insertAt == std::string::npos || span.begin < insertAt)
            insertAt = span.begin;
    }
    const std::string lineEnd = LineEnd(bytes);
    std::string lines;
    for (std::size_t i = 0; i < zones.size(); ++i)
        lines += Element("zone" + std::to_string(i), zones[i]) + lineEnd;
    if (insertAt == std::string::npos) {
        // At the end, as lines of their own, without a line end after the last.
        if (lines.empty())
            return edited;
        lines.resize(lines.size() - lineEnd.size());
        return AppendLine(edited, lines);
    }
    if (insertAt == edited.size()) {
        // The zones ended the file: so they do again, and without them the
        // line before keeps no line end of theirs.
        const bool endedLine = !bytes.empty() && bytes.back() == '\n';
        if (!endedLine && !lines.empty())
            lines.resize(lines.size() - lineEnd.size());
        if (!endedLine && lines.empty() && edited.size() >= lineEnd.size()
            && edited.compare(edited.size() - lineEnd.size(), lineEnd.size(), lineEnd) == 0) {
            edited.resize(edited.size() - lineEnd.size());
            insertAt = edited.size();
        }
    }
    edited.insert(insertAt, lines);
    return edited;
}

ConfigEdit EditConfig(const std::string& bytes, const std::vector<SettingAssignment>& sets)
{
    ConfigEdit edit;
    edit.bytes = bytes;
    ConfigValues wanted = ReadValues(bytes);
    for (const SettingAssignment& set : sets) {
        const std::optional<std::string> next = set.tag == kZonesSetting
            ? SetConfigZones(edit.bytes, set.values)
            : SetConfigValue(edit.bytes, set.tag, set.values.front());
        if (!next)
            return {ConfigEditStatus::NoClosingTag, {}, set.tag};
        edit.bytes = *next;
        Assign(wanted, set);
    }
    if (std::optional<std::string> tag = FirstDifferingTag(ReadValues(edit.bytes), wanted))
        return {ConfigEditStatus::ReadOtherwise, {}, std::move(*tag)};
    return edit;
}
