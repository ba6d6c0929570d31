// Checks the network and the router start, and what watching them says in
// the log.

#include "core/updater.h"

#include "core/router_announcement.h"

TickOutcome Updater::EventCheck(const CheckCause& cause)
{
    // The settings may have changed since the event: a save that switched
    // the watching off wins.
    if (!WatchWanted(m_settings))
        return {};
    // Whose address the entry names: the public one the router announced, or the router's own.
    switch (cause.kind) {
    case CheckCause::Kind::RouterSignal:
        AddLogEntry(Ansi("Сигнал роутера: внешний адрес"), cause.address, "", 0);
        break;
    case CheckCause::Kind::RouterChange: AddLogEntry(Ansi("Сигнал роутера"), cause.address, "", 0); break;
    case CheckCause::Kind::NetworkChange: AddLogEntry(Ansi("Смена сети"), "", "", 0); break;
    }
    return CheckAndSync(false);
}

void Updater::SayWatchProblem(const WatchProblem& problem)
{
    switch (problem.source) {
    case WatchProblem::Source::Network: AddLogEntry(Ansi("Смена сети не отслеживается"), "", "", 0); break;
    case WatchProblem::Source::RouterPort:
        AddLogEntry(Ansi("Сигналы роутера не принимаются: порт"), Text::format("%u", kAnnouncementPort), "", 0);
        break;
    case WatchProblem::Source::RouterUnknown:
        AddLogEntry(Ansi("Сигналы роутера не принимаются, пока не задан"), "<router>", "", 0);
        break;
    }
}
