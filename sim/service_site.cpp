/*
 * Plays a DNS hosting site with three GET pages: logon, zone editing and a zone list. Logon checks
 * the account and hands out a session cookie; the other two answer with the logon form unless
 * LoggedOn finds that session still valid. Edit requests go to HandleRead or HandleUpdate, which
 * look up the zone, apply its fault and render the record into a page whose layout is measured in
 * characters. Request handlers and the setters share account, sessions and zones under m_mutex.
 */
#include "sim/service_site.h"

#include <httplib.h>

#include <random>
#include <stdexcept>

namespace sim {
namespace {

constexpr const char* kHtmlType = "text/html; charset=utf-8";

// Characters of a UTF-8 text: every Russian letter is one character in
// Windows-1251 but two bytes here.
std::size_t Characters(const std::string& utf8)
{
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped: a Russian letter such as D0 90
    // counts once, through its first byte.
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The first count characters of a UTF-8 text, repeated as often as needed.
std::string RussianHint(std::size_t count)
{
    static const std::string hint
        = "Адрес IPv4 основной записи зоны; после изменения подождите несколько минут, пока её увидят все серверы. ";
    std::string out;
    std::size_t i = 0;
    for (std::size_t n = 0; n < count; ++n) {
        // i rests on the first byte of a character between rounds. The loop copies that byte and
        // its continuation bytes; at the end of the hint i wraps to 0, which starts a new
        // character and stops the copy.
        do { // one whole character
            out += hint[i];
            i = (i + 1) % hint.size();
        } while ((static_cast<unsigned char>(hint[i]) & 0xC0) == 0x80);
    }
    return out;
}

std::string Head(const std::string& title)
{
    return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n<title>" + title
        + "</title></head>\n<body>\n";
}

const std::string& Tail()
{
    static const std::string tail = "<p class=footer>Служба DNS-хостинга. Все права защищены.</p>\n</body></html>\n";
    return tail;
}

// The record table of an edit page: the type selector, then, a fixed number
// of characters after the start of the selected type, the value field.
std::string RecordRow(const std::string& type, const std::string& value)
{
    std::string options;
    for (const char* t : {"NS", "MX", "CNAME", "A"})
        options += (t == type ? "<option selected>" : "<option>") + std::string(t) + "</option>";
    const std::string selector = "<option selected>" + type + "</option>";
    // type must be one of the four above: otherwise the search gives npos and substr throws.
    const std::size_t selectorAt = options.find(selector);
    // Everything from the selector on up to the value field.
    const std::string before = options.substr(selectorAt) + "</select></td>\n<td class=hint>";
    const std::string after = "</td>\n<td><input type=text name=f4 size=16 maxlength=15 value=\"";
    const std::size_t fixed = Characters(before) + Characters(after);
    // The subtraction below is unsigned and would wrap to a huge count if fixed were larger.
    if (fixed > static_cast<std::size_t>(ServiceSite::kRecordOffset))
        throw std::logic_error("simulator: edit page layout longer than the record offset");
    // The gap makes up the difference, so the value starts kRecordOffset characters after the
    // selector whatever the type. With A selected, the options part of before has 27 characters;
    // with CNAME it has 31 plus 18 for the A option after it, so the gap is 22 shorter.
    const std::string gap = RussianHint(ServiceSite::kRecordOffset - fixed);
    return "<tr><td>@</td><td><select name=f2>" + options.substr(0, selectorAt) + before + gap + after + value
        + "\"/><input type=submit value=\"Сохранить\"></td></tr>\n";
}

std::string EditPageOfType(const std::string& zone, const std::string& type, const std::string& value,
                           const std::string& note)
{
    return Head("Редактирование зоны " + zone) + "<h1>Зона " + zone + "</h1>\n" + note + RussianFiller(2500)
        + "<form method=get action=edit.php>\n<input type=hidden name=zone value=" + zone
        + ">\n<table class=records>\n<tr><th>Имя</th><th>Тип</th><th>Значение</th></tr>\n" + RecordRow(type, value)
        + "</table>\n</form>\n" + RussianFiller(1500) + Tail();
}

std::string MessagePage(const std::string& title, const std::string& message)
{
    return Head(title) + "<h1>" + title + "</h1>\n<p class=error>" + message + "</p>\n" + RussianFiller(2000) + Tail();
}

std::string SessionOf(const std::string& cookieHeader)
{
    const std::string key = std::string(ServiceSite::kSessionCookie) + "=";
    std::size_t at = 0;
    while ((at = cookieHeader.find(key, at)) != std::string::npos) {
        // The name must start a cookie. With key K=, the header xK=1; K=2 gives 2, because the
        // first match follows a letter.
        if (at == 0 || cookieHeader[at - 1] == ' ' || cookieHeader[at - 1] == ';') {
            const std::size_t start = at + key.size();
            const std::size_t end = cookieHeader.find(';', start);
            return cookieHeader.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return {};
}

// The update form sends exactly these parameters, each once.
bool IsUpdateForm(const httplib::Request& req)
{
    static const std::pair<const char*, const char*> fixed[] = {
        {"f1", ""}, {"f2", "A"}, {"f3", ""}, {"sval", ServiceSite::kSvalBytes}, {"lnum", "3"}, {"updatezone", "1"},
    };
    // Six fixed parameters plus f4 and zone make 8. The size counts repeats too, so with each
    // found once there is no room for an extra one.
    if (req.params.size() != 8 || req.get_param_value_count("f4") != 1 || req.get_param_value_count("zone") != 1)
        return false;
    for (const auto& [key, value] : fixed)
        if (req.get_param_value_count(key) != 1 || req.get_param_value(key) != value)
            return false;
    return true;
}

} // namespace

ServiceSite::ServiceSite(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password))
{
}

std::string ServiceSite::EditPage(const std::string& zone, const std::string& record, const std::string& note)
{
    return EditPageOfType(zone, "A", record, note);
}

std::string ServiceSite::LoggedOnPage(const std::string& user)
{
    return Head("Панель управления") + "<h1>Добро пожаловать, " + user + "!</h1>\n" + RussianFiller(2500)
        + "<table class=zones>\n<tr><td><a href=addzone.php class=add>Добавить зону</a></td></tr>\n"
          "<tr><td><a href=zonelist.php>Список зон</a></td></tr>\n</table>\n"
        + Tail();
}

std::string ServiceSite::LogonFormPage(const std::string& message)
{
    return Head("Вход в панель управления") + "<h1>Вход в панель управления</h1>\n<p class=error>" + message + "</p>\n"
        + RussianFiller(1500)
        + "<form method=\"post\" action=\"logon.php\">\n<p>Имя пользователя: <input type=text name=user></p>\n"
          "<p>Пароль: <input type=password name=pwd></p>\n<input type=submit value=\"Войти\">\n</form>\n"
        + Tail();
}

std::string ServiceSite::ZoneListPage(const std::vector<std::string>& names)
{
    std::string rows;
    for (const auto& name : names)
        rows += "<tr><td><a href=edit.php?zone=" + name + ">" + name + "</a></td><td>активна</td></tr>\n";
    return Head("Список зон") + "<h1>Ваши зоны</h1>\n" + RussianFiller(2000)
        + "<table class=zones>\n<tr><td><a href=addzone.php class=add>Добавить зону</a></td></tr>\n" + rows
        + "</table>\n" + Tail();
}

// The routes keep a pointer to this object, so it must outlive the server's run.
void ServiceSite::Install(SimServer& server)
{
    auto& http = server.Http();
    http.Get("/logon.php", [this](const httplib::Request& req, httplib::Response& res) {
        std::string session;
        const std::string page = HandleLogon(req, session);
        if (!session.empty())
            res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; path=/");
        res.set_content(page, kHtmlType);
    });
    http.Get("/edit.php", [this](const httplib::Request& req, httplib::Response& res) {
        if (!LoggedOn(req.get_header_value("Cookie"))) {
            res.set_content(LogonFormPage("Сессия истекла, войдите снова."), kHtmlType);
            return;
        }
        // Reads and updates share one address and method; the mere presence of updatezone picks
        // the update, and IsUpdateForm checks its value later.
        res.set_content(req.has_param("updatezone") ? HandleUpdate(req) : HandleRead(req), kHtmlType);
    });
    http.Get("/zonelist.php", [this](const httplib::Request& req, httplib::Response& res) {
        if (!LoggedOn(req.get_header_value("Cookie"))) {
            res.set_content(LogonFormPage("Сессия истекла, войдите снова."), kHtmlType);
            return;
        }
        std::vector<std::string> names;
        {
            std::lock_guard lock(m_mutex);
            for (const auto& zone : m_zones)
                names.push_back(zone.name);
        }
        res.set_content(ZoneListPage(names), kHtmlType);
    });
}

std::string ServiceSite::HandleLogon(const httplib::Request& req, std::string& session)
{
    std::lock_guard lock(m_mutex);
    if (m_refuseLogon || req.get_param_value("user") != m_user || req.get_param_value("pwd") != m_password)
        return LogonFormPage("Неверное имя пользователя или пароль.");
    // The running number keeps ids distinct even if the random part repeats. Earlier sessions stay
    // valid, so several can be open at once.
    session = std::to_string(m_nextSession++) + "x" + std::to_string(m_random());
    m_sessions[session] = std::chrono::steady_clock::now();
    return LoggedOnPage(m_user);
}

std::string ServiceSite::HandleRead(const httplib::Request& req)
{
    std::lock_guard lock(m_mutex);
    const std::string name = req.get_param_value("zone");
    const Zone* zone = FindZone(name);
    if (!zone)
        return MessagePage("Ошибка", "Зона " + name + " не найдена.");
    // The page shows a selected CNAME instead of an A record, while the stored record stays as it
    // was.
    if (zone->fault == ZoneFault::Unreadable)
        return EditPageOfType(name, "CNAME", "host.example.", "");
    return EditPage(name, zone->record);
}

std::string ServiceSite::HandleUpdate(const httplib::Request& req)
{
    std::lock_guard lock(m_mutex);
    if (!IsUpdateForm(req))
        return MessagePage("Ошибка", "Неверный запрос изменения записи.");
    const std::string name = req.get_param_value("zone");
    Zone* zone = FindZone(name);
    if (!zone)
        return MessagePage("Ошибка", "Зона " + name + " не найдена.");
    switch (zone->fault) {
    // Nothing is stored or counted, yet the page below still reports success and shows the old
    // record.
    case ZoneFault::IgnoreUpdate: break;
    case ZoneFault::WrongReadBack:
        zone->record = kWrongAddress;
        ++m_updatesApplied;
        break;
    case ZoneFault::None:
    // This fault affects reads alone: the update is stored, and its answer shows the record as
    // usual.
    case ZoneFault::Unreadable:
        zone->record = req.get_param_value("f4");
        ++m_updatesApplied;
        break;
    }
    return EditPage(name, zone->record, "<p class=note>Изменения сохранены.</p>\n");
}

bool ServiceSite::LoggedOn(const std::string& cookieHeader) const
{
    const std::string session = SessionOf(cookieHeader);
    std::lock_guard lock(m_mutex);
    // A request without the cookie looks up an empty id, which is not found because ids contain an
    // x.
    const auto it = m_sessions.find(session);
    if (it == m_sessions.end())
        return false;
    // A lifetime of 0 means no limit. Age runs from logon and is not renewed by use: at 500 ms, a
    // session fails once 500 ms have passed.
    return m_sessionLifetime.count() == 0 || std::chrono::steady_clock::now() - it->second < m_sessionLifetime;
}

// Takes no lock: callers hold m_mutex and use the pointer only while they do, since SetZone may
// change the list.
ServiceSite::Zone* ServiceSite::FindZone(const std::string& name)
{
    for (auto& zone : m_zones)
        if (zone.name == name)
            return &zone;
    return nullptr;
}

const ServiceSite::Zone* ServiceSite::FindZone(const std::string& name) const
{
    return const_cast<ServiceSite*>(this)->FindZone(name);
}

// Affects later logons only; sessions already open stay valid.
void ServiceSite::SetAccount(const std::string& user, const std::string& password)
{
    std::lock_guard lock(m_mutex);
    m_user = user;
    m_password = password;
}

void ServiceSite::SetRefuseLogon(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseLogon = refuse;
}

// A known zone keeps its fault and its place in the list; a new one goes to the end without a
// fault.
void ServiceSite::SetZone(const std::string& name, const std::string& record)
{
    std::lock_guard lock(m_mutex);
    if (Zone* zone = FindZone(name))
        zone->record = record;
    else
        m_zones.push_back({name, record, ZoneFault::None});
}

// Sets the records directly, so UpdatesApplied() does not rise.
void ServiceSite::SetAllRecords(const std::string& record)
{
    std::lock_guard lock(m_mutex);
    for (auto& zone : m_zones)
        zone.record = record;
}

std::string ServiceSite::Record(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    const Zone* zone = FindZone(name);
    return zone ? zone->record : std::string();
}

void ServiceSite::SetZoneFault(const std::string& name, ZoneFault fault)
{
    std::lock_guard lock(m_mutex);
    if (Zone* zone = FindZone(name))
        zone->fault = fault;
}

// Counts updates stored with a wrong address as well, but not ignored ones.
int ServiceSite::UpdatesApplied() const
{
    std::lock_guard lock(m_mutex);
    return m_updatesApplied;
}

void ServiceSite::ExpireSessions()
{
    std::lock_guard lock(m_mutex);
    m_sessions.clear();
}

// Applies to open sessions too, because LoggedOn compares the age at the time of the request.
void ServiceSite::SetSessionLifetime(std::chrono::milliseconds lifetime)
{
    std::lock_guard lock(m_mutex);
    m_sessionLifetime = lifetime;
}

} // namespace sim
