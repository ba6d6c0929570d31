// Checks the network and the router start: the watch on the window's
// thread, each check it lets start queued for the worker as a tick is.

#include "window/network_notifiers.h"
#include "window/updater_dlg.h"

void CUpdaterDlg::WatchNetwork()
{
    NetworkNotifiers::Hooks hooks;
    hooks.check = [this](const CheckCause& cause) {
        m_worker->Post([cause](Updater& updater) { updater.EventCheck(cause); });
        emit networkChanged();
    };
    hooks.problem = [this](const WatchProblem& problem) {
        m_worker->Post([problem](Updater& updater) { updater.SayWatchProblem(problem); });
    };
    hooks.watchingChanged = [this] { ShowStatus(m_status); };
    m_watch = std::make_unique<NetworkNotifiers>(std::make_shared<SystemClock>(), std::move(hooks));
}
