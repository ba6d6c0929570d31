#include "core/netlink_tables.h"

#include <utility>

NetlinkTables::Request NetlinkTables::AskAgain()
{
    if (m_running != Request::None) {
        m_askAgain = true;
        return Request::None;
    }
    m_askAgain = false;
    m_next.emplace();
    m_running = Request::Addresses;
    return m_running;
}

void NetlinkTables::RequestFailed()
{
    m_running = Request::None;
    m_next.reset();
}

NetlinkTables::Outcome NetlinkTables::Take(const std::vector<NetlinkItem>& items, bool answer)
{
    Outcome outcome;
    for (const NetlinkItem& item : items) {
        switch (item.kind) {
        case NetlinkItem::Kind::DumpInterrupted:
            // Things changed while the dump was made: it goes on to its end,
            // and the tables are asked for again then.
            if (answer && m_running != Request::None)
                m_askAgain = true;
            break;
        case NetlinkItem::Kind::DumpDone:
            if (!answer || m_running == Request::None)
                break;
            if (m_running == Request::Addresses) {
                m_running = Request::Routes;
                outcome.request = Request::Routes;
            } else {
                m_running = Request::None;
                m_inForce = std::move(*m_next);
                m_next.reset();
            }
            break;
        case NetlinkItem::Kind::Error:
            // A refusal (EBUSY while another dump runs, or any other) ends
            // the request; the tables in force stay as they were.
            if (answer)
                RequestFailed();
            break;
        default:
            if (!answer)
                outcome.changed = m_inForce.Apply(item, false) || outcome.changed;
            // News during a dump may come after the dump passed them by.
            if (m_next)
                m_next->Apply(item, true);
            break;
        }
    }
    if (m_running == Request::None && m_askAgain) {
        outcome.request = AskAgain();
    }
    return outcome;
}

void NetlinkTables::Clear()
{
    m_inForce.Clear();
    m_next.reset();
    m_running = Request::None;
    m_askAgain = false;
}
