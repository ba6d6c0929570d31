#pragma once
// The public address-check page: GET /index.php answers with the caller's
// "external" address in the form the real check site uses.

#include <mutex>
#include <string>

#include "sim/server.h"

namespace sim {

class CheckSite {
public:
    explicit CheckSite(std::string address = "203.0.113.7") : m_address(std::move(address)) {}

    // Adds the page to the server's routes.
    void Install(SimServer& server);

    void SetAddress(const std::string& address);
    std::string Address() const;

    // Replaces the whole page (for a captive portal or a changed layout);
    // an empty text goes back to the normal page.
    void SetPage(const std::string& page);

    static std::string PageFor(const std::string& address);

private:
    mutable std::mutex m_mutex;
    std::string m_address;
    std::string m_page;
};

} // namespace sim
