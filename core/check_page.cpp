/*
 * Cuts the address out by fixed offsets from the body tags and lets only a dotted quad through.
 */
#include "core/check_page.h"

#include "core/ipv4.h"

namespace {
constexpr int kBodyTagAndLabel = 6 + 20; // "<body>" and "Current IP Address: "
}

std::optional<Text> CutCheckPageAddress(const Text& page)
{
    const int bodyTag = page.find("<body>", 0);
    const int bodyEnd = page.find("</body>", 0);
    if (bodyTag < 0 || bodyEnd < 0)
        return std::nullopt;
    const int start = bodyTag + kBodyTagAndLabel;
    const int length = bodyEnd - start;
    // A closing tag ahead of the address start makes length negative, so this also keeps it from
    // mid.
    if (length < 6 || length > 19)
        return std::nullopt;
    Text address = page.mid(start, length);
    if (!IsDottedQuad(address))
        return std::nullopt;
    return address;
}
