// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/:
// the simulated sites' own pages (as the cuts see them, in Windows-1251),
// pages as portals and broken servers send them, and typical values of the
// program's texts. Run by hand after a page layout changes:
//   fuzz_make_corpus <repo>/fuzz/corpus

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/codepage.h"
#include "core/text.h"
#include "sim/check_site.h"
#include "sim/router.h"
#include "sim/server.h"
#include "sim/service_site.h"
#include "tests/netlink_builder.h"

namespace {

std::filesystem::path g_root;

// Creates the target's folder when needed. Binary mode keeps line ends and zero bytes as given,
// and a second call with the same target and name replaces the first file.
void Write(const std::string& target, const std::string& name, const std::string& bytes)
{
    const auto folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

// The encoding of fuzz/fuzz_input.h.
std::string Int32(std::int32_t value)
{
    std::string out;
    // Low byte first, as TakeInt32 reads it: -5 becomes FB FF FF FF. The unsigned cast makes the
    // shift bring in zeros for negative values.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xFF);
    return out;
}

// The length goes low byte first and must match the bytes that follow, or the target would split
// the rest of the seed wrongly. "user" becomes 04 00 and four letters, an empty text is two zero
// bytes, and anything past 65535 bytes is cut.
std::string Field(const std::string& text)
{
    const std::size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
    return std::string(1, static_cast<char>(n & 0xFF)) + static_cast<char>(n >> 8) + text.substr(0, n);
}

// The literals here are UTF-8, so text meant for a target that works on ANSI bytes goes through
// this first.
std::string Ansi1251(const std::string& utf8) { return Utf8ToAnsi(utf8).bytes(); }

// Keeps the low eight bits, so Byte(250) is read back by TakeByte as 250 even where char is
// signed.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <fuzz/corpus folder>\n", argv[0]);
        return 2;
    }
    // Must be set before the first Write, which builds its paths from it.
    g_root = argv[1];
    using sim::ServiceSite;

    // Pages as the sites send them (UTF-8) and as the cuts see them.
    const std::vector<std::pair<std::string, std::string>> checkPages = {
        {"normal", sim::CheckSite::PageFor("203.0.113.7")},
        {"long-address", sim::CheckSite::PageFor("255.255.255.255")},
        {"short-address", sim::CheckSite::PageFor("1.2.3.4")},
        {"portal", "<html><head><title>Wi-Fi</title></head><body>Войдите в сеть, чтобы продолжить.</body></html>"},
        {"no-close", "<html><body>Current IP Address: 10.0.0.1"},
        {"two-bodies", "<body>Current IP Address: 10.0.0.1</body><body>Current IP Address: 10.0.0.2</body>"},
        {"empty", ""},
    };
    // Each page is stored twice: converted for check_page, and still in UTF-8 for codepage. The
    // prefix keeps these apart from the service pages that go into the same codepage folder below.
    for (const auto& [name, page] : checkPages) {
        Write("check_page", name, Ansi1251(page));
        Write("codepage", "check-" + name, page);
    }

    const std::vector<std::pair<std::string, std::string>> servicePages = {
        {"edit", ServiceSite::EditPage("home.example", "203.0.113.7")},
        {"edit-short", ServiceSite::EditPage("home.example", "1.2.3.4")},
        {"edit-saved",
         ServiceSite::EditPage("nas.example", "198.51.100.23", "<p class=note>Изменения сохранены.</p>\n")},
        {"logged-on", ServiceSite::LoggedOnPage("user")},
        {"logon-form", ServiceSite::LogonFormPage("Сессия истекла, войдите снова.")},
        {"zone-list", ServiceSite::ZoneListPage({"home.example", "nas.example", "vpn.example"})},
        {"zone-list-empty", ServiceSite::ZoneListPage({})},
    };
    // One page feeds four targets. The logon target takes its whole input as the page, so nothing
    // may come before it there, while the zone_list seeds start with an extra byte.
    for (const auto& [name, page] : servicePages) {
        const std::string ansi = Ansi1251(page);
        Write("codepage", name, page);
        Write("zone_page", name, ansi);
        Write("logon_page", name, ansi);
        Write("zone_list", name, Byte(20) + ansi);
    }
    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i)
        many.push_back("zone" + std::to_string(i) + ".example");
    Write("zone_list", "zone-list-25", Byte(20) + Ansi1251(ServiceSite::ZoneListPage(many)));
    // The second row ends inside its opening tag, with no closing bracket or link text. The
    // leading x keeps the first row off index 0.
    Write("zone_list", "row-cut-short",
          Byte(20) + "x<tr><td><a href=edit.php?zone=a.ru>a</a><tr><td><a href=edit.php?zone=b.ru");
    // The marker sits at index 0, and the logon target expects a logon from index 2 on, so this
    // page must not count as one.
    Write("logon_page", "marker-at-start", "<tr><td><a href=addzone.php x");

    Write("codepage", "filler", sim::RussianFiller(3000));
    // Holds two-, four- and three-byte characters, an overlong form, a lone continuation byte and
    // a zero byte. The explicit length carries the text past that zero; 28 also counts the
    // literal's own closing zero.
    Write("codepage", "mixed",
          std::string("ok \xD0\x9F\xD1\x80 \xF0\x9F\x98\x80 \xE2\x82\xAC \xC0\xAF \x80 \x00 end", 28));

    // Text::find and mid: indexes, a marker, a page.
    const std::string edit = Ansi1251(ServiceSite::EditPage("home.example", "203.0.113.7"));
    // 27 is the length of the marker: 17 for the opening tag, 1 for the letter and 9 for the
    // closing tag.
    Write("text", "selector", Int32(0) + Int32(27) + Field("<option selected>A</option>") + edit);
    Write("text", "negative", Int32(-5) + Int32(-1) + Field("</body>") + Ansi1251(sim::CheckSite::PageFor("10.0.0.1")));
    // Both numbers lie far past the three bytes of text, and their sum would not fit in an int.
    Write("text", "past-end", Int32(1 << 30) + Int32(0x7FFFFFFF) + Field("") + "abc");
    // Index 3 is exactly the end of "abc", the edge between a valid position and one past the
    // text.
    Write("text", "empty-pattern-at-end", Int32(3) + Int32(1) + Field("") + "abc");

    // Log entries: the program's own texts with addresses and zone names.
    const std::string stamp = Byte(2) + Byte(15) + Byte(112) + Byte(9) + Byte(5) + Byte(7);
    // Both lines end in a line break, because the log drops old text by whole lines.
    const std::string oldLog = Ansi1251("03/15/12 09:05:07 - Ваш IP: 203.0.113.7  \r\n"
                                        "03/15/12 09:05:08 - user , авторизация прошла успешно  \r\n");
    // The target turns the stamp bytes into March (2, counted from 0), day 1 + 15 = 16, year 1900
    // + 112 = 2012, and 09:05:07. The last text has no length before it, since TakeRest reads it.
    Write("log_format", "address",
          Int32(64) + stamp + Field(oldLog) + Field(Ansi1251("Ваш IP:")) + Field("10.0.0.1") + "");
    // A size of 0 stands for a limit of 1024 bytes in this target, not for an unlimited or empty
    // log.
    Write("log_format", "zone",
          Int32(0) + stamp + Field(oldLog) + Field(Ansi1251("Получен IP")) + Field("home.example") + "203.0.113.7");
    // The limit is 1024 bytes and the share kept is 921. The first line alone is 1502 bytes, so it
    // must go, and the two short lines and the new entry must stay.
    Write("log_format", "over-limit",
          Int32(1) + stamp + Field(std::string(1500, 'x') + "\r\n" + oldLog) + Field("first") + Field("") + "");
    // The limit becomes -3072, so the text is over it however short. The old text has no line end
    // of its own and runs into the entry, so no whole line can be dropped.
    Write("log_format", "negative-size", Int32(-3) + stamp + Field("no line end") + Field("a") + Field("b") + "c");

    // The first byte is below 200, so the size is 64 % 8 = 0 and the target expects no log.inf.
    // Level 0 means no balloon, in spite of the 5 seconds.
    Write("log_entry", "address",
          Byte(64) + Byte(0) + Int32(5) + Byte(0) + Field(oldLog) + Field(Ansi1251("Ваш IP:")) + Field("10.0.0.1")
              + "");
    // Size 2 % 8 = 2 KB, 5 seconds and level 1: the target expects a balloon with a timeout of
    // 5000 ms.
    Write("log_entry", "balloon",
          Byte(2) + Byte(1) + Int32(5) + Byte(1) + Field(oldLog) + Field(Ansi1251("Обновление")) + Field("home.example")
              + Ansi1251("запущено..."));
    // The old line of 1102 bytes is over the 1 KB limit by itself. 1 << 22 seconds is 4194304,
    // more than INT_MAX / 1000, so the balloon's timeout must be INT_MAX and not an overflowed
    // product.
    Write("log_entry", "failure",
          Byte(1) + Byte(1) + Int32(1 << 22) + Byte(2) + Field(std::string(1100, 'y') + "\r\n") + Field("home.example")
              + Field(Ansi1251("Ошибка изменения IP")) + "home.example");
    // 250 is not below 200, so the size comes from the next four bytes and is -7. This seed is
    // therefore four bytes longer in front than the other log_entry seeds.
    Write("log_entry", "size-from-file",
          Byte(250) + Int32(-7) + Byte(0) + Int32(0) + Byte(0) + Field(oldLog) + Field("user")
              + Field(Ansi1251(", ошибка авторизации")) + "");

    // Requests: accounts, passwords and zone names, plain and hostile.
    Write("request", "plain", Field("user") + Field("secret") + Field("home.example") + "203.0.113.7");
    // The texts hold characters that have a meaning in a query string, such as &, =, # and %, as
    // well as a space and a line break.
    Write("request", "hostile",
          Field("a&pwd=x") + Field("p w=d#?%\r\n") + Field("z&updatezone=1") + "1.2.3.4&f4=9.9.9.9");
    Write("request", "cyrillic",
          Field(Ansi1251("пользователь")) + Field(Ansi1251("пароль")) + Field(Ansi1251("зона.рф")) + "10.0.0.1");
    // The explicit length keeps the zero byte and the b after it; a plain literal would end at the
    // a.
    Write("request", "nul", Field(std::string("a\0b", 3)) + Field("") + Field("") + "");

    // config.ini files as the program writes them and as people edit them.
    const std::string six
        = "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>5</notyfy_t>\r\n"
          "<hide>0</hide>\r\n<log_size>64</log_size>";
    Write("config", "saved", six + "\r\n<zone0>home.example</zone0>\r\n<zone1>nas.example</zone1>");
    Write("config", "sealed-password",
          "<user>demo</user>\r\n<pwd>cv1:q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq83vE=</pwd>\r\n<check_t>1</"
          "check_t>"
          "\r\n<notyfy_t>0</notyfy_t>\r\n<hide>1</hide>\r\n<log_size>1</log_size>\r\n<zone0>a.example</zone0>");
    Write("config", "hosts",
          six
              + "\r\n<zone0>home.example</zone0>\r\n<check_host>127.0.0.1:8080</check_host>"
                "\r\n<service_host>127.0.0.1:8081</service_host>");
    // Line feeds without carriage returns, and a number with blanks, a sign and a unit around it.
    Write("config", "bare-line-feeds",
          "<user>user</user>\n<pwd>secret</pwd>\n<check_t>  +7 min</check_t>\n<zone0>a.ru</zone0>\n");
    // zone1 comes before zone0 and zone2 is absent, so neither order nor an unbroken count can be
    // relied on. 99999999999 does not fit in 32 bits.
    Write("config", "any-order",
          "# settings\n<zone1>b.ru</zone1><zone0>a.ru</zone0><zone3>d.ru</zone3>"
          "<log_size>-1</log_size><check_t>99999999999</check_t><user>"
              + Ansi1251("Пользователь") + "</user>");
    // The first tag starts at index 0, where a search result of 0 must not be mistaken for nothing
    // found.
    Write("config", "zone-at-start", "<zone0>a.ru</zone0>\r\n<zone1>b.ru</zone1>");
    std::string full = six;
    // The bound is inclusive: zone0 to zone20 make 21 zones.
    for (int i = 0; i <= 20; ++i)
        full += "\r\n<zone" + std::to_string(i) + ">zone" + std::to_string(i) + ".example</zone" + std::to_string(i)
            + ">";
    Write("config", "21-zones", full);
    // The user value closes after a whole pwd pair, and check_t never closes.
    Write("config", "unclosed", "<user>user\r\n<pwd>secret</pwd>\r\n</user><check_t>");
    Write("config", "empty", "");
    Write("config", "watch", six + "\r\n<watch>0</watch>\r\n<router>192.168.1.1</router>");

    // What port 5350 hears: the two announcements, and near misses of them.
    const auto bytes = [](const sim::Datagram& datagram) { return std::string(datagram.begin(), datagram.end()); };
    const std::string natPmp = bytes(sim::NatPmpAnnouncement(86400, "203.0.113.10"));
    Write("router_announcement", "nat-pmp", natPmp);
    Write("router_announcement", "nat-pmp-no-address", bytes(sim::NatPmpAnnouncement(5, "0.0.0.0")));
    // A NAT-PMP announcement is 12 bytes long, so this one lacks the last byte of its address.
    Write("router_announcement", "nat-pmp-short", natPmp.substr(0, 11));
    // Byte 3 is the low half of the big-endian result code; 3 there reports a failure, while the
    // rest stays a well-formed announcement.
    Write("router_announcement", "nat-pmp-failure", natPmp.substr(0, 3) + "\x03" + natPmp.substr(4));
    const std::string pcp = bytes(sim::PcpAnnounce(3600));
    Write("router_announcement", "pcp-announce", pcp);
    // Eight more bytes keep the length a multiple of four, as PCP requires.
    Write("router_announcement", "pcp-announce-option", pcp + std::string(8, '\0'));
    // Byte 1 holds the response bit and the opcode: 0x81 is a response to MAP, where an
    // announcement has 0x80.
    Write("router_announcement", "pcp-map", pcp.substr(0, 1) + "\x81" + pcp.substr(2));
    Write("router_announcement", "empty", "");

    // Steps of the router's signals: what happens, the milliseconds before
    // it, and a datagram's bytes.
    const auto signal = [](int what, std::int32_t afterMs, const std::string& datagram = "") {
        // The datagram is written just for steps whose number divides by 4; after any other step
        // the next one begins right behind the milliseconds.
        return Byte(what) + Int32(afterMs) + (what % 4 == 0 ? Field(datagram) : "");
    };
    const std::string take = signal(2, 0);
    const std::string foundIt = signal(7, 300);
    const std::string failed = signal(3, 300);
    // The same datagram arrives three times: at the start, 250 ms later while the check is under
    // way, and 500 ms after that check ends.
    Write("router_signals", "announcement-and-repeats",
          signal(0, 0, natPmp) + take + signal(0, 250, natPmp) + foundIt + signal(0, 500, natPmp) + take);
    Write("router_signals", "failed-check-then-repeat",
          signal(0, 0, natPmp) + take + failed + signal(0, 1000, natPmp) + take + signal(2, 10000));
    // The count passed falls from 3600 to 3 although 20 seconds go by; in PCP an epoch that runs
    // backwards tells that the router has lost its state.
    Write("router_signals", "pcp-restart",
          signal(0, 0, pcp) + take + foundIt + signal(0, 20000, bytes(sim::PcpAnnounce(3))) + take);
    Write("router_signals", "flapping-link",
          signal(1, 0) + signal(1, 500) + signal(1, 500) + take + signal(1, 9000) + take + foundIt + take);

    // /proc/net/route as the kernel writes it.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    Write("route_table", "default-route",
          header + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
              + "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    // The row listed first has the higher metric, 600 against 100, so the preferred route is the
    // second one.
    Write("route_table", "two-defaults",
          header + "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
              + "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n");
    // A default route with no gateway: the address is zero and the flags are 1 (up) without the 2
    // that marks a gateway.
    Write("route_table", "point-to-point", header + "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n");
    Write("route_table", "header-only", header);

    // What a netlink read hands over (first byte 1: an answer to a request).
    using namespace netlink_test;
    const auto wire = [](bool answer, const Bytes& messages) {
        return std::string(1, answer ? '\1' : '\0') + std::string(messages.begin(), messages.end());
    };
    const Bytes lan = AddressMessage(RTM_NEWADDR, AF_INET, 24, 2, {{IFA_ADDRESS, Address(0xC0A80105)}});
    // No destination attribute is given, which makes this a default route, here through
    // 192.168.1.1.
    const Bytes route = RouteMessage(RTM_NEWROUTE, {},
                                     {{RTA_TABLE, Number(RT_TABLE_MAIN)},
                                      {RTA_GATEWAY, Address(0xC0A80101)},
                                      {RTA_OIF, Number(2)},
                                      {RTA_PRIORITY, Number(100)}});
    Write("netlink_messages", "address-added", wire(false, lan));
    Write("netlink_messages", "address-removed",
          wire(false, AddressMessage(RTM_DELADDR, AF_INET, 24, 2, {{IFA_ADDRESS, Address(0xC0A80105)}})));
    Write("netlink_messages", "point-to-point",
          wire(false,
               AddressMessage(RTM_NEWADDR, AF_INET, 32, 5,
                              {{IFA_ADDRESS, Address(0x0A000001)}, {IFA_LOCAL, Address(0x0A000002)}})));
    Write("netlink_messages", "default-route", wire(false, route));
    // The replace flag marks a new route that takes the place of an old one.
    Write("netlink_messages", "route-replaced",
          wire(false, RouteMessage(RTM_NEWROUTE, {.flags = NLM_F_REPLACE}, {{RTA_GATEWAY, Address(0xC0A80101)}})));
    Write("netlink_messages", "route-removed",
          wire(false, RouteMessage(RTM_DELROUTE, {}, {{RTA_GATEWAY, Address(0xC0A80101)}})));
    // Three messages share one buffer, so a reader must step from each to the next until the
    // closing one.
    Write("netlink_messages", "dump", wire(true, Joined({lan, route, Done(1)})));
    Write("netlink_messages", "refusal", wire(true, ErrorMessage(2, -16)));
    // The interrupted flag says that the tables changed during the dump, so its contents may be
    // inconsistent.
    Write("netlink_messages", "interrupted", wire(true, Message(NLMSG_DONE, NLM_F_MULTI | NLM_F_DUMP_INTR, 3, 0)));

    // A setting from the command line, then the file it goes into.
    const std::string plainSix = "<user>user</user>\r\n<pwd>secret</pwd>\r\n<check_t>5</check_t>\r\n<notyfy_t>0</"
                                 "notyfy_t>\r\n<hide>0</hide>\r\n<log_size>64</log_size>";
    // The setting has a length before it and the file is the rest. The name stays in UTF-8, so the
    // length is 5 + 8 = 13 bytes for nine characters.
    Write("setting_edit", "user", Field("user=Иван") + plainSix + "\r\n<zone0>a.example</zone0>");
    Write("setting_edit", "zones",
          Field("zones=a.example, b.example") + plainSix
              + "\r\n<zone0>x</zone0>\r\n<zone1>y</zone1>\r\n<check_host>c:1</check_host>");
    Write("setting_edit", "check-host-list", Field("check_host=a0 a1 a2 a3 a4 a5 a6 a7 a8 a9") + plainSix);
    // The value itself contains a complete zone pair, which would read as a zone of its own if
    // copied into the file unchanged.
    Write("setting_edit", "planted-zone", Field("user=x<zone0>evil.example</zone0>") + plainSix);
    // The file's one user pair lies inside the check_host value.
    Write("setting_edit", "tag-in-another-value",
          Field("user=z") + "<check_host>a <user>y</user></check_host>\r\n<check_t>1</check_t>");
    Write("setting_edit", "unclosed", Field("hide=1") + "<user>a\r\n<hide>0</hide>");
    Write("setting_edit", "number", Field("check_t= 120 ") + "# by hand\n<check_t> 5 </check_t>\n");
    // There is neither an equals sign nor any file text after the setting.
    Write("setting_edit", "no-equals", Field("hunter2"));

    // Numeric fields as typed: a range pick, then the text.
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"seven", "7"},
        {"blanks", " \t7 "},
        {"plus", "+7"},
        {"minus-five", "-5"},
        {"zero", "0"},
        {"signed-zero", "+0"},
        {"unit", "5 min"},
        {"empty", ""},
        {"huge", "99999999999"},
        {"low", "-2147483649"},
        {"long", std::string(40, '1')},
    };
    // The length of the name picks the range, so renaming a seed can change it: "seven" gives 5 %
    // 4 = 1, the range 0 to 10000, and "low" gives 3, no range at all.
    for (const auto& [name, text] : fields)
        Write("int_field", name, Byte(static_cast<int>(name.size()) % 4) + text);
    // The pick of 2 makes the target read -10 and 10 as the range, and the typed -10 sits on its
    // lower end, which is accepted.
    Write("int_field", "own-range", Byte(2) + Int32(-10) + Int32(10) + "-10");
    return 0;
}
