#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "mrc/mrc.h"
#include "tools/largebuffer.h"

// Writes runs of float pixels into an MRC file on a thread of its own, so that the next run is converted
// while the last one is copied out. Buffers are handed over in turn; the file belongs to the writing
// thread from construction until finish().
class PipelinedWriter {
public:
    PipelinedWriter(MRC& file, int runPixels);
    ~PipelinedWriter();
    PipelinedWriter(const PipelinedWriter&) = delete;
    PipelinedWriter& operator=(const PipelinedWriter&) = delete;

    // The buffer to fill next, once the writer has released it; null after a failed write.
    float* next();
    // Writes the buffer from next() as n pixels from pixel (x, y) of section z.
    void submit(int z, int y, int x, int n);
    // Waits for every submitted run; false when any write was short.
    bool finish();

private:
    struct Run {
        LargeBuffer pixels;
        int z = 0, y = 0, x = 0, n = 0;
        bool pending = false;
    };

    void writeLoop();

    MRC& m_file;
    std::vector<Run> m_runs;
    std::size_t m_fill = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_failed = false;
    bool m_closing = false;
    std::thread m_thread;
};
