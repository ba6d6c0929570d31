#include "window/updater_worker.h"

#include <future>

UpdaterWorker::UpdaterWorker(std::unique_ptr<Updater> updater)
    : m_updater(std::move(updater)), m_thread([this] { Loop(); })
{
}

UpdaterWorker::~UpdaterWorker() { Stop(); }

void UpdaterWorker::Post(Operation operation, AtStop atStop)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back({std::move(operation), atStop});
    }
    m_wake.notify_one();
}

void UpdaterWorker::Run(const Operation& operation)
{
    // Held by the queued call: a stop that drops the call drops the promise
    // with it, and the wait below ends.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    Post([&operation, done](Updater& updater) {
        operation(updater);
        done->set_value();
    });
    done.reset();
    finished.wait();
}

void UpdaterWorker::Stop()
{
    std::deque<Queued> dropped;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        std::deque<Queued> kept;
        for (Queued& queued : m_queue)
            (queued.atStop == AtStop::Run ? kept : dropped).push_back(std::move(queued));
        m_queue = std::move(kept);
    }
    // Outside the lock: a dropped call may wake a waiting Run.
    dropped.clear();
    m_updater->Abort();
    m_wake.notify_one();
    // Only one caller joins; a second one finds the thread gone.
    const std::lock_guard join(m_joinMutex);
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void UpdaterWorker::Loop()
{
    for (;;) {
        Operation operation;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Stopped: what is left is what must still be done.
            if (m_queue.empty())
                return;
            operation = std::move(m_queue.front().run);
            m_queue.pop_front();
        }
        operation(*m_updater);
        // Between operations the program holds no file open.
        m_updater->Log().ReleaseFile();
    }
}
