#include "engine/updater_dlg.h"

#include <QPlainTextEdit>

#include "engine/codepage.h"

CUpdaterDlg::CUpdaterDlg(QWidget* parent)
    : QDialog(parent), m_hIcon(QStringLiteral(":/corvinet/icon-128.png")), m_clock(std::make_shared<SystemClock>())
{
    BuildControls();
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(); });
}

CUpdaterDlg::~CUpdaterDlg()
{
    m_timer1.stop();
    if (m_tray && m_tray->IsShown())
        m_tray->Remove();
}

void CUpdaterDlg::SetTimer1(int milliseconds)
{
    m_timer1.start(milliseconds);
}

void CUpdaterDlg::KillTimer1()
{
    m_timer1.stop();
}

void CUpdaterDlg::SetTray(std::unique_ptr<TrayIcon> tray)
{
    m_tray = std::move(tray);
    if (m_tray)
        m_tray->onMouse = [this](int mouseMessage) { OnTrayNotify(mouseMessage); };
}

// The box holds Unicode with bare line feeds; the engine's text is
// Windows-1251 with CR LF, as an edit control of the old platform held it.
Text CUpdaterDlg::LogText() const
{
    const std::string utf8 = m_edtLog->toPlainText().toStdString();
    std::string crlf;
    crlf.reserve(utf8.size() + utf8.size() / 32);
    for (const char c : utf8) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return Utf8ToAnsi(crlf);
}

void CUpdaterDlg::SetLogText(const Text& text)
{
    std::string utf8 = AnsiToUtf8(text);
    std::string lf;
    lf.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        lf += utf8[i];
    }
    // Replacing the whole text leaves the view at its start, oldest lines first.
    m_edtLog->setPlainText(QString::fromStdString(lf));
}
