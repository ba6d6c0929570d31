#include "window/updater_worker.h"

#include <future>

UpdaterWorker::UpdaterWorker(std::unique_ptr<Updater> updater)
    : m_updater(std::move(updater)), m_thread([this] { Loop(); })
{
}

UpdaterWorker::~UpdaterWorker() { Stop(); }

void UpdaterWorker::Post(Operation operation)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(operation));
    }
    m_wake.notify_one();
}

void UpdaterWorker::Run(const Operation& operation)
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back([&](Updater& updater) {
            operation(updater);
            done.set_value();
        });
    }
    m_wake.notify_one();
    finished.wait();
}

void UpdaterWorker::Stop()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping && !m_thread.joinable())
            return;
        m_stopping = true;
        m_queue.clear();
    }
    m_updater->Abort();
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void UpdaterWorker::Loop()
{
    for (;;) {
        Operation operation;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            operation = std::move(m_queue.front());
            m_queue.pop_front();
        }
        operation(*m_updater);
        // Between operations the program holds no file open.
        m_updater->Log().ReleaseFile();
    }
}
