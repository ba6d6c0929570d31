#include "core/control_lines.h"

namespace {

constexpr std::size_t kWordMaxLength = 32;
static_assert(kWordMaxLength + 1 <= kControlRequestMaxBytes);

bool IsWordCharacter(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character text starts with (RFC 3629:
// no overlong form, no surrogate, nothing beyond U+10FFFF); 0 when it starts
// with none.
std::size_t Utf8SequenceLength(std::string_view text)
{
    const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF; // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(at(i)))
            return 0;
    }
    return length;
}

// The character of a well-formed sequence.
char32_t CodePoint(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead;
    // The lead byte keeps 5, 4 or 3 bits; each continuation byte 6.
    char32_t code = lead & (0x7Fu >> sequence.size());
    for (std::size_t i = 1; i < sequence.size(); ++i)
        code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3Fu);
    return code;
}

// C0, DEL and C1, which a terminal takes as commands; and the controls of
// bidirectional text, which make it show the rest of the line in another
// order than it was written (the embeddings and overrides U+202A to U+202E,
// the isolates U+2066 to U+2069).
bool IsControlOrDirection(char32_t code)
{
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || (code >= 0x202A && code <= 0x202E)
        || (code >= 0x2066 && code <= 0x2069);
}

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
    for (std::size_t i = 0; i < line.size();) {
        const std::size_t length = Utf8SequenceLength(line.substr(i));
        if (length == 0) {
            // Not UTF-8: a byte 0x80 to 0x9F alone is a C1 control to a terminal
            // that reads eight-bit controls.
            const auto byte = static_cast<unsigned char>(line[i]);
            printable += byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F) ? '?' : line[i];
            ++i;
            continue;
        }
        if (IsControlOrDirection(CodePoint(line.substr(i, length))))
            printable += '?';
        else
            printable.append(line, i, length);
        i += length;
    }
    return printable;
}
