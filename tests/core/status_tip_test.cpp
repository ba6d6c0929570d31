/*
 * Builds updater states by hand and compares the tip made from them whole, after turning it from
 * the ANSI code page into UTF-8. The states are plain data, so no updater or server takes part.
 * StatusTip gets a status and the watched sources and puts the address first, then the state of
 * the zones, then a failed check, with the watched sources last. In the first test
 * StatusShowsFailure gets the same status, so the wording and the icon's mark are held together.
 */
#include <gtest/gtest.h>

#include "core/codepage.h"
#include "core/status_tip.h"

namespace {

std::tm At(int hour, int minute)
{
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 come out as 26 and 12 in the tip.
    // The fields not set here stay zero, which gives the :00 seconds.
    std::tm at{};
    at.tm_year = 126;
    at.tm_mon = 11;
    at.tm_mday = 16;
    at.tm_hour = hour;
    at.tm_min = minute;
    return at;
}

// The tip, and whether the icon shows the failure mark.
TEST(StatusTip, SaysHowThingsStandInAFewLines)
{
    // Starts from a default status and applies one change, so a row lists just the fields that
    // differ from a fresh start.
    const auto status = [](auto change) {
        UpdaterStatus s;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        UpdaterStatus status;
        const char* tip; // UTF-8
        bool failing;
    } cases[] = {
        {"nothing known yet", UpdaterStatus{}, "Dynamic Corvinet", false},
        {"address found, no synchronisation yet", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)", false},
        {"the check site that answered", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             // A known site is added to the end of the address line; with the field left empty
             // that line ends at the time.
             s.addressSite = "https://checkip.example:8443";
             s.checkedAt = At(9, 5);
             s.synced = true;
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00) от https://checkip.example:8443\nВсе зоны обновлены", false},
        {"every zone current", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
             s.synced = true;
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nВсе зоны обновлены", false},
        {"two zones failed", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
             s.zonesFailed = 2;
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nЗон не обновлено: 2", true},
        {"logon failed", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
             s.logonFailed = true;
             // The count is set along with logonFailed, yet the tip gives the missing logon as the
             // reason and leaves out the 2.
             s.zonesFailed = 2;
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nЗоны не обновлены: нет авторизации", true},
        {"check site down after a good check", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
             s.synced = true;
             s.checkFailed = true;
             // checkFailed alone gives the text about the missing address; with checkUnreachable
             // the tip names checkHost instead.
             s.checkUnreachable = true;
             s.checkHost = "https://checkip.example";
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nВсе зоны обновлены\nОштибка соединения с https://checkip.example",
         true},
        {"check site down from the start", status([](UpdaterStatus& s) {
             s.checkFailed = true;
             s.checkUnreachable = true;
             s.checkHost = "checkip.dyndns.org";
         }),
         "Оштибка соединения с checkip.dyndns.org", true},
        {"check page without an address", status([](UpdaterStatus& s) { s.checkFailed = true; }),
         "Ошыбка получения реального IP", true},
        // A copy whose check_t is 0 never checks: its tip says why nothing happens.
        {"no automatic checks", status([](UpdaterStatus& s) { s.checksOff = true; }),
         "Dynamic Corvinet\nАвтоматическая проверка выключена", false},
        {"no automatic checks after one by hand", status([](UpdaterStatus& s) {
             s.address = "203.0.113.7";
             s.checkedAt = At(9, 5);
             s.synced = true;
             // Switched-off checks do not count as a failure: the mark stays off.
             s.checksOff = true;
         }),
         "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nВсе зоны обновлены\nАвтоматическая проверка выключена", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnsiToUtf8(StatusTip(c.status, {})), c.tip) << c.name;
        EXPECT_EQ(StatusShowsFailure(c.status), c.failing) << c.name;
    }
}

TEST(StatusTip, SaysWhatIsWatchedOnItsLastLine)
{
    UpdaterStatus synced;
    synced.address = "203.0.113.7";
    synced.checkedAt = At(9, 5);
    synced.synced = true;
    const char* const syncedTip = "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nВсе зоны обновлены";
    const struct {
        const char* name;
        UpdaterStatus status;
        // In order: whether the network is watched, whether the router's port was had, and the
        // router's address. The number holds the address with its first byte highest, so
        // 0xC0A80101 is C0.A8.01.01, or 192.168.1.1. With the second value false the router is
        // left out even though its address is given.
        WatchedSources watched;
        std::string tip; // UTF-8
    } cases[] = {
        {"nothing watched", synced, {}, syncedTip},
        {"network and the gateway",
         synced,
         {true, true, 0xC0A80101},
         syncedTip + std::string("\nСлежение: сеть, роутер 192.168.1.1")},
        {"network, no gateway known yet",
         synced,
         {true, true, std::nullopt},
         syncedTip + std::string("\nСлежение: сеть, роутер")},
        {"the port could not be had", synced, {true, false, 0xC0A80101}, syncedTip + std::string("\nСлежение: сеть")},
        {"the network could not be watched",
         synced,
         {false, true, 0x7F000001},
         syncedTip + std::string("\nСлежение: роутер 127.0.0.1")},
        {"before the first check",
         UpdaterStatus{},
         {true, true, 0xC0A80101},
         "Dynamic Corvinet\nСлежение: сеть, роутер 192.168.1.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiToUtf8(StatusTip(c.status, c.watched)), c.tip) << c.name;
}

// No line is cut short: a cut host would name a site that is not there, and
// the watch's line would go.
TEST(StatusTip, EveryLineGoesWholeHoweverLongTheHost)
{
    UpdaterStatus status;
    status.address = "203.0.113.7";
    status.checkedAt = At(9, 5);
    status.synced = true;
    status.checkFailed = true;
    status.checkUnreachable = true;
    // The name has 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253 characters, the most a DNS name can have,
    // in labels of at most 63. With the scheme and the highest port the host comes to 8 + 253 + 6
    // = 267.
    const std::string host = "https://" + std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c')
        + "." + std::string(61, 'd') + ":65535";
    status.checkHost = Text(host);
    EXPECT_EQ(AnsiToUtf8(StatusTip(status, {true, true, 0xC0A80101})),
              "Ваш IP: 203.0.113.7 (12/16/26 09:05:00)\nВсе зоны обновлены\nОштибка соединения с " + host
                  + "\nСлежение: сеть, роутер 192.168.1.1");
}

} // namespace
