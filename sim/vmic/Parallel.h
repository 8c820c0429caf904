#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace vmic {

// Runs work(band, firstRow, endRow) over fixed bands of rows on several threads. The bands do not depend on
// the number of threads, so that anything seeded per band comes out the same on any machine.
template <typename Work>
void ForEachBand(int rows, int bandRows, Work work) {
    const int bands = (rows + bandRows - 1) / bandRows;
    const int threads =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, std::min(8, bands));
    std::atomic<int> next{0};
    auto run = [&] {
        for (int band = next++; band < bands; band = next++) {
            work(band, band * bandRows, std::min(rows, (band + 1) * bandRows));
        }
    };
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(run);
    run();
}

}  // namespace vmic
