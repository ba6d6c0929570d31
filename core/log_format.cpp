#include "core/log_format.h"

#include <algorithm>
#include <string>

Text FormatStamp(const std::tm& at)
{
    return Text::format("%02d/%02d/%02d %02d:%02d:%02d", (at.tm_mon + 1) % 100, at.tm_mday % 100,
                        ((at.tm_year % 100) + 100) % 100, at.tm_hour % 100, at.tm_min % 100, at.tm_sec % 100);
}

std::int64_t LogLimitBytes(int logSizeKb)
{
    return logSizeKb != 0 ? static_cast<std::int64_t>(logSizeKb) * 1024 : 1024;
}

Text DropOldestLines(const Text& text, std::int64_t limit, int keepPercent, std::size_t entryBytes)
{
    if (text.length() <= limit)
        return text;
    const std::int64_t keep = limit / 100 * keepPercent + limit % 100 * keepPercent / 100;
    const std::string& bytes = text.bytes();
    // The last line is the entry just made: it stays, however long it is.
    std::size_t lastLine = 0;
    if (bytes.size() > 2) {
        const std::size_t at = bytes.rfind("\r\n", bytes.size() - 3);
        if (at != std::string::npos)
            lastLine = at + 2;
    }
    // Texts from pages and config files may carry line ends of their own;
    // the entry keeps its stamp all the same.
    if (entryBytes > 0)
        lastLine = std::min(lastLine, bytes.size() - std::min(entryBytes, bytes.size()));
    std::size_t from = 0;
    while (from<lastLine&& static_cast<std::int64_t>(bytes.size() - from)> keep) {
        const std::size_t lineEnd = bytes.find("\r\n", from);
        if (lineEnd == std::string::npos || lineEnd + 2 > lastLine)
            break;
        from = lineEnd + 2;
    }
    return Text(bytes.substr(from));
}

Text FormatLogLine(const Text& stamp, const Text& first, const Text& second, const Text& third)
{
    return stamp + " - " + first + " " + second + " " + third + " \r\n";
}

Text FormatBalloonText(const Text& stamp, const Text& first, const Text& second)
{
    return stamp + " - " + first + " " + second;
}
