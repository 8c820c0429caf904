/*
 * Helpers wait on m_started for a new job number. run publishes the job under the mutex, bumps
 * m_job, then takes parts itself beside the helpers, and waits on m_finished until m_done reaches
 * m_parts. Parts are claimed through m_next under the mutex and run without it. The destructor
 * sets m_closing, wakes the helpers and joins each of them.
 */
#include "tools/partpool.h"

#include <algorithm>

PartPool::PartPool(int helpers) {
    for (int i = 0; i < helpers; ++i) m_helpers.emplace_back(&PartPool::helperLoop, this);
}

PartPool::~PartPool() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_started.notify_all();
    for (std::thread& helper : m_helpers) helper.join();
}

int PartPool::helpersFor(int busy, int most) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    // For example, 8 cores with busy 1 give 8 - 1 - 1 = 6, clamped to most, say 2;
    // hardware_concurrency may report 0, and the negative result clamps to 0.
    return std::clamp(cores - 1 - busy, 0, most);
}

void PartPool::run(int parts, const std::function<void(int)>& part) {
    {
        std::lock_guard lock(m_mutex);
        m_part = &part;
        m_parts = parts;
        m_next = 0;
        m_done = 0;
        ++m_job;
    }
    if (!m_helpers.empty()) m_started.notify_all();
    takeParts();
    std::unique_lock lock(m_mutex);
    // Waits on m_done, not m_next: a part a helper claimed may still be running after the caller's
    // takeParts returns.
    m_finished.wait(lock, [&] { return m_done == m_parts; });
    // part is a reference that dies when run returns, so the pointer is cleared.
    m_part = nullptr;
}

// The job's pieces are taken one at a time; a helper thread that comes late finds none left.
void PartPool::takeParts() {
    std::unique_lock lock(m_mutex);
    while (m_next < m_parts) {
        const int i = m_next++;
        const std::function<void(int)>* part = m_part;
        lock.unlock();
        (*part)(i);
        lock.lock();
        if (++m_done == m_parts) m_finished.notify_all();
    }
}

void PartPool::helperLoop() {
    std::uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Comparing job numbers instead of a flag lets a helper that slept through a whole job
            // still wake for the next one, and never run one it has seen.
            m_started.wait(lock, [&] { return m_closing || m_job != seen; });
            if (m_closing) return;
            seen = m_job;
        }
        takeParts();
    }
}
