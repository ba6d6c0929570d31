#include "window/updater_dlg.h"

#include <QCoreApplication>
#include <QEvent>
#include <QListWidget>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <deque>
#include <functional>
#include <mutex>
#include <utility>

#include "core/codepage.h"
#include "core/line_ends.h"
#include "res/strings.h"
#include "window/log_box_text.h"
#include "window/network_notifiers.h"

namespace {

// The box is brought up to date before the user can change it, so typing
// never works on a box that lacks the latest entries.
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
        case QEvent::ContextMenu: m_dialog->FlushLogBox(); break;
        default: break;
        }
        return false;
    }

private:
    CUpdaterDlg* m_dialog;
};

// A cursor where the text ends. Moving a cursor there from the start would
// first lay out the box's first line, which a box off the screen, or one
// whose oldest lines just went, has no other use for.
QTextCursor EndOfText(QTextDocument* document)
{
    QTextCursor end(document);
    end.setPosition(document->characterCount() - 1);
    return end;
}

} // namespace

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
        const std::uint64_t download = ++m_downloads;
        m_downloaded = names;
        Post([names, download](CUpdaterDlg* dialog) {
            dialog->FillZoneList(names);
            dialog->m_downloadsShown = download;
        });
    }
    // By the time a save queued since runs, the list holds these names.
    std::optional<std::vector<Text>> DownloadedSince(std::uint64_t shown) const
    {
        if (m_downloads <= shown)
            return std::nullopt;
        return m_downloaded;
    }
    void SettingsLoaded(const Settings& settings) override
    {
        Post([settings, readingAgain = m_readingAgain](CUpdaterDlg* dialog) {
            if (readingAgain)
                dialog->TakeSettingsReadAgain(settings);
            else
                dialog->FillForm(settings);
            if (dialog->m_watch)
                dialog->m_watch->Apply(settings);
        });
    }
    // Set on the worker while it reads config.ini again because another
    // program wrote it: the settings that read loads leave the user's
    // unsaved typing in the form.
    void SetReadingAgain(bool readingAgain) { m_readingAgain = readingAgain; }
    void StatusChanged(const UpdaterStatus& status) override
    {
        Post([status](CUpdaterDlg* dialog) { dialog->ShowStatus(status); });
    }
    void Arm(int milliseconds) override
    {
        Post([milliseconds](CUpdaterDlg* dialog) { dialog->SetTimer1(milliseconds); });
    }
    void Stop() override
    {
        Post([](CUpdaterDlg* dialog) { dialog->KillTimer1(); });
    }

    // Runs call on the window's thread after everything posted before it.
    // Calls wait in one queue and the window is woken once per burst, not
    // once per call: a synchronisation reports a hundred events in a row.
    // A call that may open a message box says so.
    void Post(std::function<void(CUpdaterDlg*)> call, bool mayOpenBox = false)
    {
        bool wake = false;
        {
            const std::lock_guard lock(m_mutex);
            m_pending.push_back({std::move(call), mayOpenBox});
            wake = !std::exchange(m_drainPosted, true);
        }
        if (wake)
            PostDrain();
    }

private:
    struct Call {
        std::function<void(CUpdaterDlg*)> run;
        bool mayOpenBox = false;
    };

    void PostDrain()
    {
        QMetaObject::invokeMethod(
            m_dialog, [this] { Drain(); }, Qt::QueuedConnection);
    }

    void Drain()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_drainPosted = false;
        }
        for (;;) {
            Call call;
            bool wake = false;
            {
                const std::lock_guard lock(m_mutex);
                if (m_pending.empty())
                    return;
                call = std::move(m_pending.front());
                m_pending.pop_front();
                // A message box runs an event loop of its own: the calls
                // after it are delivered from there, as they always were.
                wake = call.mayOpenBox && !m_pending.empty() && !std::exchange(m_drainPosted, true);
            }
            if (wake)
                PostDrain();
            call.run(m_dialog);
        }
    }

    std::mutex m_mutex;
    std::deque<Call> m_pending;
    bool m_drainPosted = false;
    CUpdaterDlg* m_dialog;
    // Zone-list downloads so far and the latest one's names; the worker's own.
    std::uint64_t m_downloads = 0;
    std::vector<Text> m_downloaded;
    bool m_readingAgain = false; // the worker's own
};

void CUpdaterDlg::PostToWindow(Events* events, std::function<void(CUpdaterDlg*)> call)
{
    events->Post(std::move(call), true);
}

std::optional<std::vector<Text>> CUpdaterDlg::DownloadedSince(const Events* events, std::uint64_t shown)
{
    return events->DownloadedSince(shown);
}

CUpdaterDlg::CUpdaterDlg(std::unique_ptr<HttpSession> session, QWidget* parent)
    : QDialog(parent), m_clock(std::make_shared<SystemClock>()), m_events(std::make_unique<Events>(this))
{
    BuildControls();
    auto* flushBeforeInput = new FlushBeforeInput(this);
    m_edtLog->installEventFilter(flushBeforeInput);
    m_edtLog->viewport()->installEventFilter(flushBeforeInput);
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, [this] { OnTimer(); });

    // What the user types into the log box is part of the log; it is put back
    // into the log once the typing pauses, not at every key.
    m_logEditTimer.setSingleShot(true);
    m_logEditTimer.setInterval(200);
    connect(&m_logEditTimer, &QTimer::timeout, this, [this] { TakeLogBoxEdit(); });
    // The box takes what came at most every 50 ms: every change of it is
    // drawn again, shaping each line it shows, and a synchronisation reports
    // its entries faster than anyone reads them. Input reaches the box only
    // after it is up to date (FlushBeforeInput).
    m_logFlushTimer.setSingleShot(true);
    m_logFlushTimer.setInterval(50);
    connect(&m_logFlushTimer, &QTimer::timeout, this, [this] { FlushLogBox(); });
    m_titleTimer.setSingleShot(true);
    m_titleTimer.setInterval(4000);
    connect(&m_titleTimer, &QTimer::timeout, this, [this] { setWindowTitle(QString::fromUtf8(kProgramTitle)); });
    connect(m_edtLog->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_fillingLogBox)
            m_logEditTimer.start();
    });

    if (!session)
        session = CurlHttpSession::Open();
    m_worker
        = std::make_unique<UpdaterWorker>(std::make_unique<Updater>(std::move(session), *m_events, *m_events, m_clock));
}

CUpdaterDlg::~CUpdaterDlg()
{
    // Nothing more is posted to the worker once it stops.
    m_watch.reset();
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
    FlushLogBox();
}

void CUpdaterDlg::SetTimer1(int milliseconds) { m_timer1.start(milliseconds); }

void CUpdaterDlg::KillTimer1() { m_timer1.stop(); }

void CUpdaterDlg::SetTray(std::unique_ptr<TrayIcon> tray)
{
    m_tray = std::move(tray);
    if (m_tray) {
        m_tray->onMouse = [this](int mouseMessage) { OnTrayNotify(mouseMessage); };
        m_tray->onCommand = [this](TrayIcon::Command command) { OnTrayCommand(command); };
        m_tray->onAvailabilityChanged = [this] { OnTrayAvailabilityChanged(); };
    }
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

void CUpdaterDlg::ReloadConfig(std::function<void(const std::optional<FileProblem>&)> done)
{
    Events* events = m_events.get();
    m_worker->Post([events, done = std::move(done)](Updater& updater) {
        events->SetReadingAgain(true);
        const std::optional<FileProblem> problem = updater.ReloadConfig();
        events->SetReadingAgain(false);
        done(problem);
    });
}

// ---- The log box ----

Text CUpdaterDlg::LogText()
{
    FlushLogBox();
    if (m_logEditTimer.isActive()) {
        m_logEditTimer.stop();
        TakeLogBoxEdit();
    }
    return m_worker->Log().GetText();
}

void CUpdaterDlg::ShowLogEntry(const LogAppend& append, const std::optional<Balloon>& balloon)
{
    // The box still shows every entry; the user learns that log.inf lacks them.
    if (append.fileFailed)
        AddLogEntry(Ansi("Ошибка записи файла"), "log.inf", "", 2);
    // Typing not yet put back goes in before the entry lands in the box.
    if (m_logEditTimer.isActive()) {
        m_logEditTimer.stop();
        TakeLogBoxEdit();
    }
    // Entries come in bursts, and each change of the box costs a layout
    // pass: a burst, with the old lines it pushed out of the log, goes in at
    // once when the window gets to it.
    if (!m_logFlushTimer.isActive())
        m_logFlushTimer.start();
    m_boxPending += LogTextForBox(append.entry.line);
    if (append.wholeText) {
        m_boxDropped += LogTextForBox(append.dropped);
        m_boxWholeText = *append.wholeText;
        m_boxPendingAfterWhole = m_boxPending.size();
    }
    m_pendingSeq = append.entry.seq;

    // Due while the program put the window away: into the tray, or
    // minimised for want of one.
    if (balloon && (m_bInTray || (m_minimizedForWantOfTray && isMinimized())))
        ShowBalloon(*balloon);
    const Text& line = append.entry.line;
    if (isSignalConnected(QMetaMethod::fromSignal(&CUpdaterDlg::logEntryAdded)))
        emit logEntryAdded(QString::fromStdString(AnsiToUtf8(line.mid(0, line.length() - 2))));
}

bool CUpdaterDlg::DropFromLogBox(const QString& gone, QString& pending)
{
    QTextDocument* document = m_edtLog->document();
    const qsizetype shown = document->characterCount() - 1;
    QTextCursor head(document);
    if (gone.size() <= shown) {
        head.setPosition(static_cast<int>(gone.size()), QTextCursor::KeepAnchor);
        QString start = head.selectedText();
        start.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        if (start != gone)
            return false;
        head.removeSelectedText();
        return true;
    }
    // Lines never shown went too: the whole box, and the start of what waits.
    const qsizetype fromPending = gone.size() - shown;
    if (fromPending > pending.size() || document->toPlainText() != gone.left(shown)
        || QStringView(pending).left(fromPending) != QStringView(gone).mid(shown))
        return false;
    head.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    head.removeSelectedText();
    pending.remove(0, fromPending);
    return true;
}

void CUpdaterDlg::FlushLogBox()
{
    m_logFlushTimer.stop();
    if (m_boxPending.isEmpty() && m_boxDropped.isEmpty())
        return;
    // The program's lines are not the user's typing: Ctrl+Z must not take
    // them out of the log again, and an undo record for every line would
    // cost as much as the line. As when the box was refilled whole, what the
    // user typed before can no longer be undone either.
    m_fillingLogBox = true;
    QTextDocument* document = m_edtLog->document();
    document->setUndoRedoEnabled(false);
    if (m_boxDropped.isEmpty()) {
        // Appended where the text ends, without moving the view. The box
        // draws its whole view again at any change of its text; lines that
        // land below the view change nothing in it but the scroll bar, so the
        // view is not drawn for them.
        QTextCursor end = EndOfText(document);
        QWidget* view = m_edtLog->viewport();
        const bool belowView
            = view->isVisible() && view->updatesEnabled() && m_edtLog->cursorRect(end).top() >= view->height();
        if (belowView)
            view->setAttribute(Qt::WA_UpdatesDisabled, true);
        end.insertText(m_boxPending);
        if (belowView)
            view->setAttribute(Qt::WA_UpdatesDisabled, false);
    } else {
        // Old lines went: only they leave the box, and the view shows the
        // start of the text, as a box filled afresh does. A box that did not
        // begin with them is filled afresh.
        if (DropFromLogBox(m_boxDropped, m_boxPending)) {
            EndOfText(document).insertText(m_boxPending);
        } else {
            m_edtLog->setPlainText(LogTextForBox(m_boxWholeText) + m_boxPending.mid(m_boxPendingAfterWhole));
        }
        m_edtLog->setTextCursor(QTextCursor(document));
        m_edtLog->verticalScrollBar()->setValue(0);
        m_edtLog->horizontalScrollBar()->setValue(0);
    }
    document->setUndoRedoEnabled(true);
    m_fillingLogBox = false;
    m_boxPending.clear();
    m_boxDropped.clear();
    m_boxWholeText = Text();
    m_shownSeq = m_pendingSeq;
}

void CUpdaterDlg::TakeLogBoxEdit()
{
    FlushLogBox();
    m_worker->Log().ReplaceText(Utf8ToAnsi(LfToCrLf(m_edtLog->toPlainText().toStdString())), m_shownSeq);
}

void CUpdaterDlg::ShowBalloon(const Balloon& balloon)
{
    if (m_tray)
        m_tray->ShowMessage(AnsiToUtf8(balloon.title), AnsiToUtf8(balloon.text), balloon.timeoutMs, balloon.failure);
}
