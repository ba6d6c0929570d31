#include "engine/updater_dlg.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "engine/codepage.h"

namespace {

class FlushBeforeInput final : public QObject {
public:
    explicit FlushBeforeInput(CUpdaterDlg* dialog) : QObject(dialog), m_dialog(dialog) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::DragEnter:
        case QEvent::Drop:
        case QEvent::ContextMenu:
            m_dialog->FlushLogBox();
            break;
        default:
            break;
        }
        return false;
    }

private:
    CUpdaterDlg* m_dialog;
};

} // namespace

CUpdaterDlg::CUpdaterDlg(QWidget* parent)
    : QDialog(parent), m_hIcon(QStringLiteral(":/corvinet/icon-128.png")), m_clock(std::make_shared<SystemClock>())
{
    BuildControls();
    // The box is brought up to date before the user can change it, so typing
    // never works on a box that lacks the latest entries.
    auto* flushBeforeInput = new FlushBeforeInput(this);
    m_edtLog->installEventFilter(flushBeforeInput);
    m_edtLog->viewport()->installEventFilter(flushBeforeInput);
    connect(m_edtLog->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_fillingLogBox) {
            m_logBoxBehind = false;
            m_logBoxEdited = true;
        }
    });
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
Text CUpdaterDlg::ReadLogBox() const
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

Text CUpdaterDlg::LogText() const
{
    // Whatever the user typed into the box is part of the log.
    if (m_logBoxEdited) {
        m_logText = ReadLogBox();
        m_logBoxEdited = false;
    }
    return m_logText;
}

void CUpdaterDlg::SetLogText(const Text& text)
{
    m_logText = text;
    m_logBoxEdited = false;
    m_logBoxBehind = true;
    FlushLogBox();
}

void CUpdaterDlg::ScheduleLogBoxFill()
{
    if (m_logBoxBehind)
        return;
    m_logBoxBehind = true;
    QMetaObject::invokeMethod(this, &CUpdaterDlg::FlushLogBox, Qt::QueuedConnection);
}

void CUpdaterDlg::FlushLogBox()
{
    if (!m_logBoxBehind)
        return;
    m_logBoxBehind = false;
    std::string utf8 = AnsiToUtf8(m_logText);
    std::string lf;
    lf.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        lf += utf8[i];
    }
    // Replacing the whole text leaves the view at its start, oldest lines first.
    m_fillingLogBox = true;
    m_edtLog->setPlainText(QString::fromStdString(lf));
    m_fillingLogBox = false;
    m_logBoxEdited = false;
}
