// Checks the network and the router start: the watch on the window's
// thread, each check it lets start queued for the worker as a tick is.

#include "window/network_notifiers.h"
#include "window/updater_dlg.h"

void CUpdaterDlg::WatchNetwork()
{
    NetworkNotifiers::Hooks hooks;
    // The watch lets the next check start only once this one has ended, and
    // counts the gap to it from then: a check page that stalls cannot pile
    // checks up in the queue behind it.
    hooks.check = [this](const CheckCause& cause) {
        m_worker->Post([cause, events = m_events.get()](Updater& updater) {
            const bool found = updater.EventCheck(cause).addressFound;
            PostToWindow(events, [found](CUpdaterDlg* dialog) {
                if (dialog->m_watch)
                    dialog->m_watch->CheckEnded(found);
            });
        });
        emit networkChanged();
    };
    hooks.problem = [this](const WatchProblem& problem) {
        m_worker->Post([problem](Updater& updater) { updater.SayWatchProblem(problem); });
    };
    hooks.watchingChanged = [this] { ShowStatus(m_status); };
    m_watch = std::make_unique<NetworkNotifiers>(std::make_shared<SystemClock>(), std::move(hooks));
}
