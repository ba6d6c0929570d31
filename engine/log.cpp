// The operation log: the log box, log.inf and the balloons.

#include <QMetaMethod>
#include <algorithm>
#include <climits>

#include "engine/codepage.h"
#include "engine/log_format.h"
#include "engine/updater_dlg.h"

namespace {
constexpr const char* kLogFile = "log.inf";
constexpr const char* kBalloonTitle = "Dynamic Corvinet";
constexpr int kBalloonTextMax = 255;
constexpr int kBalloonTitleMax = 63;
} // namespace

void CUpdaterDlg::AddLogEntry(const Text& first, const Text& second, const Text& third, int level)
{
    // Trimming comes before the new line is added and drops at most one line, so the log can stand
    // above its limit afterwards.
    Text text = DropOldestLineIfOver(LogText(), LogLimitBytes(m_nLogSizeKb));
    const Text stamp = FormatStamp(m_clock->LocalNow());

    if (level >= 1 && m_bInTray)
        ShowBalloon(FormatBalloonText(stamp, first, second));

    const Text line = FormatLogLine(stamp, first, second, third);
    text += line;

    // A log file that cannot be written is skipped; the box still gets the entry.
    if (m_nLogSizeKb != 0)
        RewriteFileSafely(kLogFile, text);

    m_logText = text;
    // While this flag is set, LogText reads the box again, and the box lacks the new line until
    // the queued fill runs, so the entry would be lost.
    m_logBoxEdited = false;
    ScheduleLogBoxFill();
    static const QMetaMethod entryAdded = QMetaMethod::fromSignal(&CUpdaterDlg::logEntryAdded);
    if (isSignalConnected(entryAdded))
        emit logEntryAdded(QString::fromStdString(AnsiToUtf8(line.mid(0, line.length() - 2))));
}

void CUpdaterDlg::ShowBalloon(const Text& text)
{
    if (m_nNotifySeconds <= 0 || !m_tray)
        return;
    // Widened before multiplying: 2147484 seconds make 2147484000 ms, above INT_MAX (2147483647),
    // and are capped there.
    const long long timeout = std::min<long long>(static_cast<long long>(m_nNotifySeconds) * 1000, INT_MAX);
    // Both cuts are made on Windows-1251 text, one byte per character, so they cannot split a
    // UTF-8 sequence.
    m_tray->ShowMessage(AnsiToUtf8(Text(kBalloonTitle).mid(0, kBalloonTitleMax)),
                        AnsiToUtf8(text.mid(0, kBalloonTextMax)), static_cast<int>(timeout));
}
