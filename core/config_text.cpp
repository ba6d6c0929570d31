/*
 * Carries config.ini both ways between bytes on disk and ConfigValues. For reading, a bounded read
 * fetches the bytes, ConfigTextFromFile evens out the line ends, and ParseConfigText looks up each
 * tag in that text by plain search, with no real parser. For writing, BuildConfigFile produces the
 * bytes, and FirstDifferingTag can compare two readings to show whether a value came through. No
 * state is kept between calls.
 */
#include "core/config_text.h"

#include "core/line_ends.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Text GetTagValue(const Text& text, const Text& name)
{
    const Text open = "<" + name + ">";
    const Text close = "</" + name + ">";
    // In "<hide>1</hide>" the opening tag is found at 0 and is 6 long, so start is 6; the closing
    // tag is at 7, and mid(6, 1) gives "1".
    const int start = text.find(open, 0) + open.length();
    const int end = text.find(close, 0);
    return text.mid(start, end - start);
}

int ReadInteger(const Text& value)
{
    const std::string& bytes = value.bytes();
    std::size_t at = 0;
    // '\t' to '\r' is the run of tab, line feed, vertical tab, form feed and carriage return.
    while (at < bytes.size() && (bytes[at] == ' ' || (bytes[at] >= '\t' && bytes[at] <= '\r')))
        ++at;
    bool negative = false;
    // One sign at most is taken: "+-5" stops at the second sign with no digits read and gives 0.
    if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
        negative = bytes[at] == '-';
        ++at;
    }
    // The cap is one above INT_MAX, so that the lowest int can still be reached with a minus sign.
    // Capping after each digit also keeps the 64-bit product far from overflow. "-9999999999"
    // stops at 2147483648 and gives -2147483648; without the sign, the last line lowers it to
    // 2147483647.
    constexpr std::int64_t kCap = static_cast<std::int64_t>(INT_MAX) + 1;
    std::int64_t magnitude = 0;
    for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at) {
        magnitude = magnitude * 10 + (bytes[at] - '0');
        if (magnitude > kCap)
            magnitude = kCap;
    }
    const std::int64_t result = negative ? -magnitude : magnitude;
    return static_cast<int>(result > INT_MAX ? INT_MAX : result);
}

Text ConfigTextFromFile(const std::string& bytes)
{
    // A last line without a line end gets one, so it reads the same as a finished line; an empty
    // file stays empty.
    std::string text = CrLfToLf(bytes);
    if (!text.empty() && text.back() != '\n')
        text += '\n';
    return Text(std::move(text));
}

ConfigValues ParseConfigText(const Text& text)
{
    ConfigValues values;
    values.user = GetTagValue(text, "user");
    values.password = GetTagValue(text, "pwd");
    values.checkMinutes = ReadInteger(GetTagValue(text, "check_t"));
    values.notifySeconds = ReadInteger(GetTagValue(text, "notyfy_t"));
    values.hide = ReadInteger(GetTagValue(text, "hide"));
    values.logSizeKb = ReadInteger(GetTagValue(text, "log_size"));

    // The first gap ends the list: with zone0, zone1 and zone3 in the file, two zones are read.
    // The search includes the closing bracket, so "<zone1>" does not match "<zone10>".
    for (int i = 0; i < kConfigMaxZones; ++i) {
        const Text name = Text::format("zone%i", i);
        // An element at the very start of the text is an element too.
        if (text.find("<" + name + ">", 0) < 0)
            break;
        values.zones.push_back(GetTagValue(text, name));
    }

    // An empty value leaves the optional unset, so a caller need not tell an empty host from none.
    if (Text host = GetTagValue(text, "check_host"); !host.empty())
        values.checkHost = std::move(host);
    if (Text host = GetTagValue(text, "service_host"); !host.empty())
        values.serviceHost = std::move(host);
    // The tag is looked for first because ReadInteger gives 0 for an empty value too, and 0 must
    // stay distinct from a missing element, which counts as 1 in FirstDifferingTag.
    if (text.find("<watch>", 0) >= 0)
        values.watch = ReadInteger(GetTagValue(text, "watch"));
    if (Text router = GetTagValue(text, "router"); !router.empty())
        values.router = std::move(router);
    return values;
}

std::optional<std::string> FirstDifferingTag(const ConfigValues& a, const ConfigValues& b)
{
    // All comparisons are made up front; the order of the rows alone decides which of several
    // differences is reported. An unset watch agrees with 1 and differs from 0.
    const std::pair<const char*, bool> tags[] = {
        {"user", a.user == b.user},
        {"pwd", a.password == b.password},
        {"check_t", a.checkMinutes == b.checkMinutes},
        {"notyfy_t", a.notifySeconds == b.notifySeconds},
        {"hide", a.hide == b.hide},
        {"log_size", a.logSizeKb == b.logSizeKb},
        {kZonesSetting, a.zones == b.zones},
        // An empty element reads as none.
        {"check_host", a.checkHost.value_or(Text()) == b.checkHost.value_or(Text())},
        {"service_host", a.serviceHost.value_or(Text()) == b.serviceHost.value_or(Text())},
        // Without the element the watch is on.
        {"watch", a.watch.value_or(1) == b.watch.value_or(1)},
        {"router", a.router.value_or(Text()) == b.router.value_or(Text())},
    };
    for (const auto& [tag, same] : tags) {
        if (!same)
            return tag;
    }
    return std::nullopt;
}

std::string BuildConfigFile(const ConfigValues& values)
{
    // The last value line has no line feed. Each later line brings its own in front, so the text
    // ends without one whichever optional lines follow.
    Text text = Text::format("<user>%s</user>\n<pwd>%s</pwd>\n<check_t>%i</check_t>\n<notyfy_t>%i</notyfy_t>\n"
                             "<hide>%i</hide>\n<log_size>%i</log_size>",
                             values.user.c_str(), values.password.c_str(), values.checkMinutes, values.notifySeconds,
                             values.hide, values.logSizeKb);
    // Numbers run from 0 without gaps, as ParseConfigText needs. It reads back no more than
    // kConfigMaxZones of them.
    for (std::size_t i = 0; i < values.zones.size(); ++i) {
        const Text number = Text::format("%zu", i);
        text += "\n<zone" + number + ">" + values.zones[i] + "</zone" + number + ">";
    }
    if (values.checkHost)
        text += "\n<check_host>" + *values.checkHost + "</check_host>";
    if (values.serviceHost)
        text += "\n<service_host>" + *values.serviceHost + "</service_host>";
    if (values.watch)
        text += Text::format("\n<watch>%i</watch>", *values.watch);
    if (values.router)
        text += "\n<router>" + *values.router + "</router>";

    // The file has always been written in text mode, which gives every line
    // feed a carriage return in front.
    return LfToCrLf(text.bytes());
}

namespace {

// The common body of both public reads. bytes holds the file only when the status is Ok; on any
// other result it is empty.
ConfigRead ReadConfigAt(int folderFd, const std::string& path, int moreFlags, std::string& bytes)
{
    bytes.clear();
    // Non-blocking, so that a pipe in the file's place cannot hang the open.
    const int fd = ::openat(folderFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | moreFlags);
    if (fd < 0) {
        // A missing file is an ordinary state with its own status; other refusals keep their errno
        // for the messages.
        const int error = errno;
        return {error == ENOENT ? ConfigReadStatus::Missing : ConfigReadStatus::CannotOpen, error};
    }
    struct stat info {};
    // Each refusal after the open goes through here, so the descriptor is closed and a partly read
    // file dropped. Callers pass errno as an argument, which is evaluated before close could
    // change it.
    const auto refuse = [&](ConfigReadStatus status, int error = 0) {
        ::close(fd);
        bytes.clear();
        return ConfigRead{status, error};
    };
    if (::fstat(fd, &info) != 0)
        return refuse(ConfigReadStatus::ReadFailed, errno);
    // Opening a folder read-only succeeds, so only fstat tells it from a file.
    if (S_ISDIR(info.st_mode))
        return refuse(ConfigReadStatus::Folder);
    if (!S_ISREG(info.st_mode))
        return refuse(ConfigReadStatus::NotRegular);
    if (static_cast<std::uintmax_t>(info.st_size) > kConfigMaxBytes)
        return refuse(ConfigReadStatus::TooLarge);
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no failure; the same read is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(ConfigReadStatus::ReadFailed, errno);
        // The file may have grown since fstat, or be one whose size says nothing.
        if (bytes.size() + static_cast<std::size_t>(n) > kConfigMaxBytes)
            return refuse(ConfigReadStatus::TooLarge);
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return {};
}

} // namespace

ConfigRead ReadConfigFile(const std::string& path, std::string& bytes)
{
    // AT_FDCWD resolves a relative path from the current folder, and with no extra flags a link at
    // path is followed.
    return ReadConfigAt(AT_FDCWD, path, 0, bytes);
}

ConfigRead ReadConfigFileIn(int folderFd, const std::string& name, std::string& bytes)
{
    // The name was reached under the link rule: a link put there since is not followed.
    return ReadConfigAt(folderFd, name, O_NOFOLLOW, bytes);
}
