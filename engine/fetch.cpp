// The page fetch: one GET through the program's HTTP session.

#include "engine/codepage.h"
#include "engine/updater_dlg.h"

bool CUpdaterDlg::OpenInternetSession()
{
    m_hInternet = CurlHttpSession::Open(m_httpLimits);
    return m_hInternet != nullptr;
}

Text CUpdaterDlg::HttpGet(const Text& address)
{
    // Everything before the first "/" is the host, the rest the object path.
    const int slash = address.find("/", 0);
    const Text host = address.mid(0, slash);
    const Text path = address.mid(slash, address.length());

    if (!m_hInternet)
        return Text();

    FetchResult result = m_hInternet->Get(host.bytes(), path.bytes());
    switch (result.status) {
    case FetchStatus::Ok:
    case FetchStatus::ReadFailed:
        // Converted as a whole, so a character split between reads stays whole.
        return Utf8ToAnsi(result.body);
    case FetchStatus::RequestNotFormed:
        AddLogEntry(Ansi("Оштибка соединения с"), host, "", 2);
        return Text();
    case FetchStatus::NoConnection:
    case FetchStatus::NotSent:
    case FetchStatus::TooLarge:
        break;
    }
    return Text();
}
