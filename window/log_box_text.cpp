/*
 * Converts log bytes in one pass through a 256-character table, filled on first use.
 */
#include "window/log_box_text.h"

#include <array>

#include "core/codepage.h"

namespace {

// Every Windows-1251 character is one UTF-16 unit: one table lookup each.
const std::array<char16_t, 256>& BoxCharacters()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> characters{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            const QString character = QString::fromStdString(AnsiToUtf8(Text(std::string(1, static_cast<char>(byte)))));
            // A byte without exactly one UTF-16 unit shows as a question mark.
            characters[byte] = character.size() == 1 ? character.at(0).unicode() : u'?';
        }
        return characters;
    }();
    return table;
}

} // namespace

QString LogTextForBox(const Text& text)
{
    const std::array<char16_t, 256>& characters = BoxCharacters();
    const std::string& bytes = text.bytes();
    // One character per byte is always room enough: "A", CR, LF, "B" are 4 bytes and leave 3
    // characters, and truncate drops the rest.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* dst = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A CR without an LF after it is kept, also as the last byte.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        *dst++ = QChar(characters[static_cast<unsigned char>(bytes[i])]);
    }
    out.truncate(static_cast<qsizetype>(dst - out.data()));
    return out;
}
