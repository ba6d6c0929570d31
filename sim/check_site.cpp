/*
 * Serves one HTML page at /index.php, its text chosen at each request: a page set by SetPage wins,
 * otherwise one is built around the current address. One mutex guards both, so they can change
 * while requests are answered.
 */
#include "sim/check_site.h"

#include <httplib.h>

namespace sim {

std::string CheckSite::PageFor(const std::string& address)
{
    return "<html><head><title>Current IP Check</title></head><body>Current IP Address: " + address
        + "</body></html>\r\n";
}

void CheckSite::Install(SimServer& server)
{
    // The handler keeps a pointer to this object, which must outlive the server's use of the
    // route.
    server.Http().Get("/index.php", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        res.set_content(m_page.empty() ? PageFor(m_address) : m_page, "text/html");
    });
}

void CheckSite::SetAddress(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    m_address = address;
}

std::string CheckSite::Address() const
{
    std::lock_guard lock(m_mutex);
    return m_address;
}

void CheckSite::SetPage(const std::string& page)
{
    std::lock_guard lock(m_mutex);
    m_page = page;
}

} // namespace sim
