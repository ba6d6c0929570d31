#include "core/control_lines.h"

namespace {

constexpr std::size_t kWordMaxLength = 32;
static_assert(kWordMaxLength + 1 <= kControlRequestMaxBytes);

bool IsWordCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

} // namespace

ControlRequest ReadControlRequest(std::string_view bytes)
{
    const std::size_t end = bytes.find('\n');
    const std::string_view word = bytes.substr(0, end);
    for (const char c : word)
        if (!IsWordCharacter(c))
            return {ControlRead::Refused, {}};
    if (word.size() > kWordMaxLength)
        return {ControlRead::Refused, {}};
    if (end == std::string_view::npos)
        return {ControlRead::Incomplete, {}};
    if (word.empty())
        return {ControlRead::Refused, {}};
    return {ControlRead::Complete, std::string(word)};
}

ControlAnswer ReadControlAnswer(std::string_view bytes, bool closed)
{
    ControlAnswer answer;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos || end >= kControlAnswerMaxBytes)
            break;
        if (end == at) {
            answer.read = ControlRead::Complete;
            return answer;
        }
        answer.lines.emplace_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    if (bytes.size() >= kControlAnswerMaxBytes)
        return {ControlRead::Refused, {}};
    if (!closed)
        return {ControlRead::Incomplete, {}};
    if (at != bytes.size())
        return {ControlRead::Refused, {}};
    answer.read = ControlRead::Complete;
    return answer;
}

std::string ControlAnswerText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line.substr(0, line.find('\n')) + '\n';
    return text + '\n';
}

std::string PrintableLine(std::string_view line)
{
    std::string printable;
    printable.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        // U+0080 to U+009F: 0xC2 followed by 0x80 to 0x9F.
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) >= 0x80
            && static_cast<unsigned char>(line[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            printable += '?';
            i += c1 ? 1 : 0;
        } else {
            printable += line[i];
        }
    }
    return printable;
}
