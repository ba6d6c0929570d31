// config.ini as a hand-edited file can hold it: any bytes at all. Reading
// takes the tagged values, the numbers and the stored password out of it;
// what a save writes from those values reads back as the same values.

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

#include "core/check_sites.h"
#include "core/config_text.h"
#include "core/http_session.h"
#include "core/password_store.h"
#include "fuzz/fuzz_input.h"

namespace {

std::string g_keyFolder;

int ReferenceInteger(const Text& value)
{
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// No tag can be made of these, so such values come back from a save unchanged.
bool PlainValue(const Text& value)
{
    for (const char c : value.bytes())
        if (c == '<' || c == '>' || c == '\0')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The password key of a user of its own, made once, removed at the end.
    char folder[] = "/tmp/corvinet-fuzz-config-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    g_keyFolder = folder;
    setenv("XDG_CONFIG_HOME", folder, 1);
    if (!ProtectPassword("first"))
        std::abort();
    std::atexit([] {
        ::unlink(PasswordKeyPath().c_str());
        ::rmdir(PasswordKeyFolder().c_str());
        ::rmdir(g_keyFolder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const Text text = ConfigTextFromFile(bytes);
    FUZZ_CHECK(static_cast<std::size_t>(text.length()) <= bytes.size() + 1);
    FUZZ_CHECK(text.empty() || text.bytes().back() == '\n');

    const ConfigValues values = ParseConfigText(text);
    FUZZ_CHECK(values.zones.size() <= static_cast<std::size_t>(kConfigMaxZones));
    FUZZ_CHECK(values.checkMinutes == ReferenceInteger(GetTagValue(text, "check_t")));
    FUZZ_CHECK(values.notifySeconds == ReferenceInteger(GetTagValue(text, "notyfy_t")));
    FUZZ_CHECK(values.hide == ReferenceInteger(GetTagValue(text, "hide")));
    FUZZ_CHECK(values.logSizeKb == ReferenceInteger(GetTagValue(text, "log_size")));
    for (const char* name : {"user", "pwd", "check_host", "zone0"}) {
        const Text value = GetTagValue(text, name);
        // A value is a part of the text, and nothing when its closing tag is missing.
        FUZZ_CHECK(value.empty() || text.find(value, 0) >= 0);
        if (text.find(Text("</") + name + ">", 0) < 0)
            FUZZ_CHECK(value.empty());
    }

    // A host setting that is taken can only name a host and a port: nothing
    // that could end the host in a URL, add a path or a user, or a header.
    for (const Text& host : {GetTagValue(text, "check_host"), GetTagValue(text, "service_host")}) {
        if (!IsValidHostPort(host.bytes()))
            continue;
        FUZZ_CHECK(!host.empty() && host.length() <= 253 + 6);
        int colons = 0;
        for (const char c : host.bytes()) {
            FUZZ_CHECK((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
                       || c == '-' || c == ':');
            colons += c == ':';
        }
        FUZZ_CHECK(colons <= 1);
    }

    // Every check site a list leaves is one a request can be made to, and
    // what the read puts in force reads back as the same sites.
    const CheckHostSetting check = ReadCheckHostSetting(GetTagValue(text, "check_host"));
    FUZZ_CHECK(!check.sites.empty() && check.sites.size() <= kMaxCheckSites);
    for (const Text& site : check.sites)
        FUZZ_CHECK(IsValidHostSetting(site.bytes()));
    const CheckHostSetting reread = ReadCheckHostSetting(check.inForce);
    FUZZ_CHECK(reread.refused.empty() && reread.ignored == 0 && reread.sites == check.sites);

    // The stored password: a value that is not ours is the password itself.
    const std::optional<std::string> password = UnprotectPassword(values.password.bytes());
    if (!IsProtectedPassword(values.password.bytes()))
        FUZZ_CHECK(password == values.password.bytes());

    // A save of these values: the sealed password cannot end its tag or its
    // line, every line feed gets its carriage return, and the file reads back
    // as the same values.
    const auto sealed = ProtectPassword(values.password.bytes());
    FUZZ_CHECK(sealed.has_value());
    FUZZ_CHECK(sealed->find_first_of("<>\r\n", 0) == std::string::npos);
    FUZZ_CHECK(UnprotectPassword(*sealed) == values.password.bytes());

    ConfigValues saved = values;
    saved.password = Text(*sealed);
    const std::string file = BuildConfigFile(saved);
    for (std::size_t i = 0; i < file.size(); ++i)
        if (file[i] == '\n')
            FUZZ_CHECK(i > 0 && file[i - 1] == '\r');
    bool plain = PlainValue(values.user) && PlainValue(values.password);
    for (const Text& zone : values.zones)
        plain = plain && PlainValue(zone);
    for (const auto& host : {values.checkHost, values.serviceHost, values.router})
        plain = plain && (!host || PlainValue(*host));
    if (plain) {
        const ConfigValues again = ParseConfigText(ConfigTextFromFile(file));
        FUZZ_CHECK(!FirstDifferingTag(again, saved));
    }
    return 0;
}
