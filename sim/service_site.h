#pragma once
// The DNS-hosting service's web interface: logon with a session cookie, the
// zones' edit pages (read and update through GET) and the zone list. Pages
// are UTF-8 with Russian text, as the real service serves them.
//
// Stalls and dropped connections come from SimServer::SetFault with the
// path of the page ("/logon.php", "/edit.php", "/zonelist.php").

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "sim/server.h"

namespace httplib {
struct Request;
}

namespace sim {

enum class ZoneFault {
    None,
    Unreadable,    // the edit page shows no A record
    WrongReadBack, // an update stores kWrongAddress instead of the address sent
    IgnoreUpdate,  // an update is answered as usual and changes nothing
};

class ServiceSite {
public:
    static constexpr const char* kWrongAddress = "192.0.2.254";
    static constexpr const char* kSessionCookie = "PHPSESSID";
    // The update form's fixed value, as the service decodes it (KOI8-R "обновить").
    static constexpr const char* kSvalBytes = "\xEF\xC2\xCE\xCF\xD7\xC9\xD4\xD8";
    // Characters (of Windows-1251, not UTF-8 bytes) from the first character
    // of the A selector to the first character of the address field.
    static constexpr int kRecordOffset = 276;

    explicit ServiceSite(std::string user = "user", std::string password = "secret");

    // Adds the pages to the server's routes.
    void Install(SimServer& server);

    void SetAccount(const std::string& user, const std::string& password);
    // Every logon is refused, whatever the account.
    void SetRefuseLogon(bool refuse);

    // Adds a zone with its A record, or sets the record of a known zone.
    // The zone list shows the zones in the order they were added.
    void SetZone(const std::string& name, const std::string& record);
    void SetAllRecords(const std::string& record);
    std::string Record(const std::string& name) const;
    void SetZoneFault(const std::string& name, ZoneFault fault);
    // Updates that changed a record.
    int UpdatesApplied() const;

    // Logs every session off; later requests need a new logon.
    void ExpireSessions();
    // Sessions end this long after their logon (zero: they never do).
    void SetSessionLifetime(std::chrono::milliseconds lifetime);

    // The pages, for tests that need them apart from the server.
    static std::string EditPage(const std::string& zone, const std::string& record, const std::string& note = "");
    static std::string LoggedOnPage(const std::string& user);
    static std::string LogonFormPage(const std::string& message);
    static std::string ZoneListPage(const std::vector<std::string>& names);

private:
    struct Zone {
        std::string name;
        std::string record;
        ZoneFault fault = ZoneFault::None;
    };

    // The page for a logon; cookie gets the new session's id when it succeeds.
    std::string HandleLogon(const httplib::Request& request, std::string& cookie);
    std::string HandleRead(const httplib::Request& request);
    std::string HandleUpdate(const httplib::Request& request);
    bool LoggedOn(const std::string& cookieHeader) const;
    Zone* FindZone(const std::string& name);
    const Zone* FindZone(const std::string& name) const;

    mutable std::mutex m_mutex;
    std::string m_user;
    std::string m_password;
    bool m_refuseLogon = false;
    std::vector<Zone> m_zones;
    int m_updatesApplied = 0;
    std::map<std::string, std::chrono::steady_clock::time_point> m_sessions; // id -> logon time
    std::chrono::milliseconds m_sessionLifetime{0};
    unsigned long m_nextSession = 1;
    std::mt19937_64 m_random{std::random_device{}()};
};

} // namespace sim
