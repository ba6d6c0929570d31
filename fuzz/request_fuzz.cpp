// The requests built from the account, the password, a zone name and an
// address: whatever bytes these hold (a hand-edited config.ini, a zone list
// page), none can add or change a parameter, end the request line, or change
// the host the request goes to.

#include <map>
#include <string>
#include <vector>

#include "core/service_pages.h"
#include "fuzz/fuzz_input.h"

namespace {

bool SafeInQuery(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
        || u == '_' || u == '~' || u == '%';
}

int HexDigit(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

// Every "%" stands before two upper-case hex digits.
std::string Decode(const std::string& value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        FUZZ_CHECK(i + 2 < value.size() && HexDigit(value[i + 1]) >= 0 && HexDigit(value[i + 2]) >= 0);
        out += static_cast<char>(HexDigit(value[i + 1]) * 16 + HexDigit(value[i + 2]));
        i += 2;
    }
    return out;
}

// The path and query of an address after the host; checks the query's shape
// and gives its parameters in order.
std::vector<std::pair<std::string, std::string>> Parameters(const Text& address, const Text& host, const char* path)
{
    const std::string& bytes = address.bytes();
    FUZZ_CHECK(bytes.compare(0, host.bytes().size(), host.bytes()) == 0);
    const std::string rest = bytes.substr(host.bytes().size());
    const std::string prefix = std::string(path) + "?";
    FUZZ_CHECK(rest.compare(0, prefix.size(), prefix) == 0);
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = prefix.size();
    while (at <= rest.size()) {
        std::size_t end = rest.find('&', at);
        if (end == std::string::npos)
            end = rest.size();
        const std::string pair = rest.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        FUZZ_CHECK(equals != std::string::npos);
        const std::string value = pair.substr(equals + 1);
        for (const char c : value)
            FUZZ_CHECK(SafeInQuery(c));
        out.emplace_back(pair.substr(0, equals), Decode(value));
        at = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    const Text user(in.TakeText());
    const Text password(in.TakeText());
    const Text zone(in.TakeText());
    const Text address(in.TakeRest());
    const Text host("127.0.0.1:8080");

    const Text encoded = PercentEncode(user + password + zone + address);
    for (const char c : encoded.bytes())
        FUZZ_CHECK(SafeInQuery(c));

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    FUZZ_CHECK((Parameters(LogonAddress(host, user, password), host, "/logon.php")
                == Pairs{{"user", user.bytes()}, {"pwd", password.bytes()}}));
    FUZZ_CHECK((Parameters(ZoneReadAddress(host, zone), host, "/edit.php") == Pairs{{"zone", zone.bytes()}}));
    FUZZ_CHECK((Parameters(ZoneUpdateAddress(host, zone, address), host, "/edit.php")
                == Pairs{{"f1", ""},
                         {"f2", "A"},
                         {"f3", ""},
                         {"f4", address.bytes()},
                         {"sval", "\xEF\xC2\xCE\xCF\xD7\xC9\xD4\xD8"},
                         {"zone", zone.bytes()},
                         {"lnum", "3"},
                         {"updatezone", "1"}}));
    return 0;
}
