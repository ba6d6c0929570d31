/*
 * Shapes the log's texts and replaces the log file. AddLogEntry has the old text trimmed, uses one
 * stamp for both balloon and log line, then passes the whole log to the rewrite. No state is kept
 * between calls.
 */
#include "engine/log_format.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

Text FormatStamp(const std::tm& at)
{
    // tm_year counts from 1900, so 2025 arrives as 125 and prints as 25; adding 100 keeps earlier
    // years from going negative.
    return Text::format("%02d/%02d/%02d %02d:%02d:%02d", (at.tm_mon + 1) % 100, at.tm_mday % 100,
                        ((at.tm_year % 100) + 100) % 100, at.tm_hour % 100, at.tm_min % 100, at.tm_sec % 100);
}

std::int64_t LogLimitBytes(int logSizeKb)
{
    return logSizeKb != 0 ? static_cast<std::int64_t>(logSizeKb) * 1024 : 1024;
}

Text DropOldestLineIfOver(const Text& text, std::int64_t limit)
{
    if (text.length() <= limit)
        return text;
    const int lineEnd = text.find("\r\n", 0);
    return text.mid(lineEnd + 2, text.length());
}

Text FormatLogLine(const Text& stamp, const Text& first, const Text& second, const Text& third)
{
    return stamp + " - " + first + " " + second + " " + third + " \r\n";
}

Text FormatBalloonText(const Text& stamp, const Text& first, const Text& second)
{
    return stamp + " - " + first + " " + second;
}

bool RewriteFileSafely(const char* path, const Text& text)
{
    const std::string temporary = std::string(path) + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const std::string& bytes = text.bytes();
    std::size_t written = 0;
    bool ok = true;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, so each pass resumes where the last stopped.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Close stands first so that it runs even after a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temporary.c_str(), path) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}
