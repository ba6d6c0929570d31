#pragma once
// The thread the network work runs on: it owns the updater and runs the
// operations it is given one at a time, in the order they were posted, so
// that the window never waits for a request.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/updater.h"

class UpdaterWorker {
public:
    using Operation = std::function<void(Updater&)>;

    explicit UpdaterWorker(std::unique_ptr<Updater> updater);
    ~UpdaterWorker();

    UpdaterWorker(const UpdaterWorker&) = delete;
    UpdaterWorker& operator=(const UpdaterWorker&) = delete;

    // What becomes of a queued operation when the worker stops.
    enum class AtStop {
        Drop, // network work: nobody waits for its result any more
        Run,  // work the user asked for that needs no network (a save)
    };

    // Queues an operation behind whatever runs or waits. Ignored once stopped.
    void Post(Operation operation, AtStop atStop = AtStop::Drop);

    // Runs an operation behind every queued one and waits for it: for tests
    // and tools, never for the window's own commands. Returns without it
    // when the worker stops first.
    void Run(const Operation& operation);

    // Aborts the operation that runs (its request ends at once), drops the
    // queued network work, carries out the queued saves and joins the
    // thread. The log takes no entry after this. Any thread may call it.
    void Stop();

    // The log is safe to reach from any thread.
    OperationLog& Log() { return m_updater->Log(); }

private:
    void Loop();

    std::unique_ptr<Updater> m_updater;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    struct Queued {
        Operation run;
        AtStop atStop = AtStop::Drop;
    };
    std::deque<Queued> m_queue;
    bool m_stopping = false;
    std::mutex m_joinMutex;
    std::thread m_thread;
};
