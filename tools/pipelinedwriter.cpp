/*
 * Three buffers form a ring. The filling thread takes m_runs[m_fill] through next, marks it
 * pending in submit, and moves m_fill on. The writing thread walks the ring in the same order,
 * writes each pending run and clears its flag. One condition variable, m_changed, signals every
 * change of a flag, m_failed or m_closing. After a failed write, next returns null so the producer
 * stops.
 */
#include "tools/pipelinedwriter.h"

namespace {

constexpr std::size_t kBuffers = 3;

}  // namespace

PipelinedWriter::PipelinedWriter(MRC& file, int runPixels) : m_file(file), m_runs(kBuffers) {
    for (Run& run : m_runs) run.pixels = LargeBuffer(std::size_t(runPixels) * sizeof(float));
    m_thread = std::thread(&PipelinedWriter::writeLoop, this);
}

PipelinedWriter::~PipelinedWriter() {
    // Finishing here joins the thread even when the owner leaves early without calling finish.
    finish();
}

float* PipelinedWriter::next() {
    std::unique_lock lock(m_mutex);
    Run& run = m_runs[m_fill];
    // Waits until the run that last used this buffer is written, which keeps at most three runs in
    // flight.
    m_changed.wait(lock, [&] { return !run.pending || m_failed; });
    return m_failed ? nullptr : run.pixels.as<float>();
}

void PipelinedWriter::submit(int z, int y, int x, int n) {
    {
        std::lock_guard lock(m_mutex);
        Run& run = m_runs[m_fill];
        run.z = z;
        run.y = y;
        run.x = x;
        run.n = n;
        run.pending = true;
        m_fill = (m_fill + 1) % m_runs.size();
    }
    m_changed.notify_all();
}

bool PipelinedWriter::finish() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    std::lock_guard lock(m_mutex);
    return !m_failed;
}

void PipelinedWriter::writeLoop() {
    // Buffers are visited in the order submit fills them, so runs reach the file in submission
    // order.
    for (std::size_t write = 0;; write = (write + 1) % m_runs.size()) {
        Run& run = m_runs[write];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return run.pending || m_closing; });
            // With m_closing set, the loop only ends on a buffer that is not pending, so every run
            // already submitted is written before finish returns.
            if (!run.pending) return;
        }
        // The run is this thread's until it is released below.
        bool whole = m_file.writenPixels(run.pixels.as<float>(), run.z, run.y, run.x, run.n) == run.n * 4;
        {
            std::lock_guard lock(m_mutex);
            run.pending = false;
            if (!whole) m_failed = true;
        }
        m_changed.notify_all();
    }
}
