#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of helper threads that share the parts of one job at a time with the thread that runs it, so
// that work done over and over is spread over cores without starting threads each time.
class PartPool {
public:
    // Helpers beside the calling thread; 0 runs every part on the calling thread.
    explicit PartPool(int helpers);
    ~PartPool();
    PartPool(const PartPool&) = delete;
    PartPool& operator=(const PartPool&) = delete;

    // Calls part(i) once for every i in 0..parts-1, on the helpers and the calling thread, and returns when
    // every call has returned.
    void run(int parts, const std::function<void(int)>& part);

    // Helpers worth starting on this machine beside the calling thread and `busy` other threads, at most
    // `most`.
    static int helpersFor(int busy, int most);

private:
    void takeParts();
    void helperLoop();

    std::mutex m_mutex;
    std::condition_variable m_started;
    std::condition_variable m_finished;
    const std::function<void(int)>* m_part = nullptr;
    int m_parts = 0;
    int m_next = 0;
    int m_done = 0;
    std::uint64_t m_job = 0;
    bool m_closing = false;
    std::vector<std::thread> m_helpers;
};
