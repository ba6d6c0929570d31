#include "window/updater_dlg.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "core/codepage.h"
#include "core/line_ends.h"
#include "res/strings.h"

// The updater's events and its timer, carried over to the window's thread.
// Each arrives there in the order it happened; one that arrives after the
// window is gone is dropped with it.
class CUpdaterDlg::Events final : public UpdaterEvents, public TickTimer {
public:
    explicit Events(CUpdaterDlg* dialog) : m_dialog(dialog) {}

    void LogEntryAdded(const LogAppend& append, const std::optional<Balloon>& balloon) override
    {
        Post([append, balloon](CUpdaterDlg* dialog) { dialog->ShowLogEntry(append, balloon); });
    }
    void ZoneListRead(const std::vector<Text>& names) override
    {
        Post([names](CUpdaterDlg* dialog) {
            dialog->m_lstZones->clear();
            for (const Text& name : names)
                dialog->m_lstZones->addItem(QString::fromStdString(AnsiToUtf8(name)));
            dialog->m_lstZones->sortItems();
        });
    }
    void SettingsLoaded(const Settings& settings) override
    {
        Post([settings](CUpdaterDlg* dialog) { dialog->FillForm(settings); });
    }
    void StatusChanged(const UpdaterStatus&) override
    {
        Post([](CUpdaterDlg* dialog) { emit dialog->statusChanged(); });
    }
    void Arm(int milliseconds) override
    {
        Post([milliseconds](CUpdaterDlg* dialog) { dialog->SetTimer1(milliseconds); });
    }
    void Stop() override
    {
        Post([](CUpdaterDlg* dialog) { dialog->KillTimer1(); });
    }

private:
    template <typename F> void Post(F call)
    {
        CUpdaterDlg* dialog = m_dialog;
        QMetaObject::invokeMethod(dialog, [dialog, call] { call(dialog); }, Qt::QueuedConnection);
    }
    CUpdaterDlg* m_dialog;
};

CUpdaterDlg::CUpdaterDlg(std::unique_ptr<HttpSession> session, QWidget* parent)
    : QDialog(parent), m_hIcon(QString::fromLatin1(res::kIconResource)), m_clock(std::make_shared<SystemClock>()),
      m_events(std::make_unique<Events>(this))
{
    BuildControls();
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(); });

    // What the user types into the log box is part of the log; it is put back
    // into the log once the typing pauses, not at every key.
    m_logEditTimer.setSingleShot(true);
    m_logEditTimer.setInterval(200);
    connect(&m_logEditTimer, &QTimer::timeout, this, [this] { TakeLogBoxEdit(); });
    connect(m_edtLog->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_fillingLogBox)
            m_logEditTimer.start();
    });

    if (!session)
        session = CurlHttpSession::Open();
    m_worker = std::make_unique<UpdaterWorker>(
        std::make_unique<Updater>(std::move(session), *m_events, *m_events, m_clock));
}

CUpdaterDlg::~CUpdaterDlg()
{
    StopWorker();
    m_timer1.stop();
    if (m_tray && m_tray->IsShown())
        m_tray->Remove();
}

void CUpdaterDlg::StopWorker()
{
    if (m_logEditTimer.isActive()) {
        m_logEditTimer.stop();
        TakeLogBoxEdit();
    }
    m_worker->Stop();
}

void CUpdaterDlg::SetClock(std::shared_ptr<Clock> clock)
{
    m_clock = clock;
    m_worker->Run([clock](Updater& updater) { updater.SetClock(clock); });
}

void CUpdaterDlg::FinishPendingWork()
{
    m_worker->Run([](Updater&) {});
    // The events posted by that work are queued for this thread by now.
    QCoreApplication::sendPostedEvents(this);
    QCoreApplication::sendPostedEvents(this);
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

// ---- Operations: each a forward to the updater on its thread ----

void CUpdaterDlg::AddLogEntry(const Text& first, const Text& second, const Text& third, int level)
{
    m_worker->Post([=](Updater& updater) { updater.AddLogEntry(first, second, third, level); });
}

void CUpdaterDlg::GetExternalIp()
{
    m_worker->Post([](Updater& updater) { updater.GetExternalIp(); });
}

void CUpdaterDlg::Logon()
{
    // The applied account: what the boxes hold counts only once saved.
    m_worker->Post([](Updater& updater) { updater.Logon(); });
}

void CUpdaterDlg::FetchZoneList()
{
    m_worker->Post([](Updater& updater) { updater.FetchZoneList(); });
}

void CUpdaterDlg::SyncZones()
{
    m_worker->Post([](Updater& updater) { updater.SyncZones(SyncTrigger::ByHand); });
}

void CUpdaterDlg::ReadAllZones()
{
    m_worker->Post([](Updater& updater) { updater.ReadAllZones(); });
}

void CUpdaterDlg::PeriodicTick()
{
    m_worker->Post([](Updater& updater) { updater.PeriodicTick(); });
}

// ---- The log box ----

Text CUpdaterDlg::LogText()
{
    if (m_logEditTimer.isActive()) {
        m_logEditTimer.stop();
        TakeLogBoxEdit();
    }
    return m_worker->Log().GetText();
}

void CUpdaterDlg::ShowLogEntry(const LogAppend& append, const std::optional<Balloon>& balloon)
{
    // Typing not yet put back goes in before the entry lands in the box.
    if (m_logEditTimer.isActive()) {
        m_logEditTimer.stop();
        TakeLogBoxEdit();
    }
    m_fillingLogBox = true;
    if (append.wholeText) {
        // Older lines went out in one batch: the box starts afresh, showing
        // the start of the text.
        m_edtLog->setPlainText(QString::fromStdString(CrLfToLf(AnsiToUtf8(*append.wholeText))));
    } else {
        // Appended where the text ends, without moving the view.
        QTextCursor end(m_edtLog->document());
        end.movePosition(QTextCursor::End);
        end.insertText(QString::fromStdString(CrLfToLf(AnsiToUtf8(append.entry.line))));
    }
    m_fillingLogBox = false;
    m_shownSeq = append.entry.seq;

    if (balloon && m_bInTray)
        ShowBalloon(*balloon);
    const Text& line = append.entry.line;
    emit logEntryAdded(QString::fromStdString(AnsiToUtf8(line.mid(0, line.length() - 2))));
}

void CUpdaterDlg::TakeLogBoxEdit()
{
    m_worker->Log().ReplaceText(Utf8ToAnsi(LfToCrLf(m_edtLog->toPlainText().toStdString())), m_shownSeq);
}

void CUpdaterDlg::ShowBalloon(const Balloon& balloon)
{
    if (m_tray)
        m_tray->ShowMessage(AnsiToUtf8(balloon.title), AnsiToUtf8(balloon.text), balloon.timeoutMs);
}
