/*
 * Rewrites line ends in one pass over the text, into a new string.
 */
#include "core/line_ends.h"

std::string CrLfToLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

std::string LfToCrLf(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR already there is not looked for: CR LF comes out as CR CR LF.
        if (text[i] == '\n')
            out += '\r';
        out += text[i];
    }
    return out;
}
