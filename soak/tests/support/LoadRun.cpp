/*
 * Drives a load run and judges it. Run sends the warm-up requests, samples the server, sends the
 * rest and samples again. Requests spreads the numbered requests over client threads through one
 * shared counter, sends each hostileEvery-th one to the hostile callback with a kind from KindOf,
 * and tallies the outcomes under mutex_. SampleProcess and Running read /proc, ReportFigures
 * prints and stores the figures, and ExpectSound turns them into test verdicts.
 */
#include "support/LoadRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Every failure is counted, but only the text of the first ten is kept.
constexpr size_t kFailureTextsKept = 10;

// In the sanitizers' builds a server's resident memory also holds their shadow of every page it touched and
// the freed blocks they hold back, so there it tells nothing of leaks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryTells = false;
#else
constexpr bool kMemoryTells = true;
#endif

}  // namespace

const char* HostileName(Hostile kind) {
    switch (kind) {
        case Hostile::MidChunkDisconnect:
            return "mid-chunk disconnect";
        case Hostile::ShortCommand:
            return "short command";
        case Hostile::WrongAcknowledgement:
            return "wrong acknowledgement";
        case Hostile::Silent:
            return "silent";
        case Hostile::Garbage:
            return "garbage";
        case Hostile::HugeSize:
            return "huge size";
        case Hostile::Idle:
            return "idle";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

ProcessSample SampleProcess(pid_t pid) {
    ProcessSample sample;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::error_code error;
    int descriptors = 0;
    // A directory that cannot be read, as when the process is gone, leaves descriptors at -1,
    // which ExpectSound treats as a server that has gone.
    for (std::filesystem::directory_iterator it(folder + "/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++descriptors;
    }
    if (!error) sample.descriptors = descriptors;
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
        // atoll skips the spaces after the label and stops at the unit, so "VmRSS:    5120 kB"
        // gives 5120; without such a line rssKiB stays -1.
        if (line.rfind("VmRSS:", 0) == 0) sample.rssKiB = std::atoll(line.c_str() + 6);
    }
    return sample;
}

LoadPlan SoakPlan() {
    LoadPlan plan;
    if (const char* text = std::getenv("SOAK_REQUESTS")) {
        const int requests = std::atoi(text);
        // Anything outside 100 to the default count, including text that atoi reads as 0, keeps
        // the full plan; SOAK_REQUESTS=500 gives 500 requests with a warm-up of 50.
        if (requests >= 100 && requests <= plan.requests) {
            plan.requests = requests;
            plan.warmup = requests / 10;
        }
    }
    return plan;
}

bool Running(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // A state line holding Z, the zombie state, counts as not running; a missing status file
        // also gives false.
        if (line.rfind("State:", 0) == 0) return line.find('Z') == std::string::npos;
    }
    return false;
}

LoadFigures LoadRun::Run(const Good& good, const Bad& bad) {
    // Requests joins all its threads before returning, so each sample is taken with no request in
    // progress.
    const int warmup = std::min(plan_.warmup, plan_.requests);
    Requests(0, warmup, good, bad);
    figures_.early = SettledSample();
    Requests(warmup, plan_.requests, good, bad);
    figures_.late = SettledSample();
    return figures_;
}

Hostile LoadRun::KindOf(int index) {
    static constexpr Hostile kRotation[] = {Hostile::MidChunkDisconnect,
                                            Hostile::ShortCommand,
                                            Hostile::WrongAcknowledgement,
                                            Hostile::Silent,
                                            Hostile::Garbage,
                                            Hostile::HugeSize};
    // The kind changes once per block of hostileEvery indices and cycles through six kinds: with
    // 10, request 9 gets MidChunkDisconnect, 19 ShortCommand, 39 Silent, 59 HugeSize and 69
    // MidChunkDisconnect again. Idle never comes from the rotation.
    const Hostile kind = kRotation[(index / plan_.hostileEvery) % std::size(kRotation)];
    if (kind != Hostile::Silent) return kind;
    std::lock_guard lock(mutex_);
    // The first silentClients calls that land on Silent keep it, counted under the lock; later
    // ones become Idle. Which requests those are depends on the order in which the threads arrive.
    return silentUsed_ < plan_.silentClients ? (++silentUsed_, Hostile::Silent) : Hostile::Idle;
}

void LoadRun::Requests(int from, int to, const Good& good, const Bad& bad) {
    // Each thread takes the next free number until it reaches `to`, so the requests are shared out
    // without any fixed order.
    std::atomic<int> next{from};
    std::vector<std::thread> clients;
    for (int client = 0; client < plan_.clients; ++client) {
        clients.emplace_back([&, client] {
            for (int index = next++; index < to; index = next++) {
                // With hostileEvery 10, indices 9, 19, 29 and so on are hostile.
                if (index % plan_.hostileEvery == plan_.hostileEvery - 1) {
                    bad(client, index, KindOf(index));
                    std::lock_guard lock(mutex_);
                    ++figures_.hostile;
                    continue;
                }
                const auto start = std::chrono::steady_clock::now();
                const std::string failure = good(client, index);
                const std::chrono::duration<double, std::milli> took =
                    std::chrono::steady_clock::now() - start;
                std::lock_guard lock(mutex_);
                ++figures_.good;
                // Only good requests are timed; the time covers the whole callback, including its
                // wait for an answer.
                figures_.longestGoodMs = std::max(figures_.longestGoodMs, took.count());
                if (!failure.empty()) {
                    ++figures_.failures;
                    if (figures_.failureTexts.size() < kFailureTextsKept) {
                        figures_.failureTexts.push_back("request " + std::to_string(index) + " (" +
                                                        std::to_string(std::lround(took.count())) +
                                                        " ms): " + failure);
                    }
                }
            }
        });
    }
    // The lambdas capture next and the callbacks by reference, so every thread must end before
    // this frame does.
    for (std::thread& client : clients) client.join();
}

ProcessSample LoadRun::SettledSample() const {
    // A server closes its side of a connection a moment after the client has gone: wait until the count
    // of descriptors has stayed the same for a while.
    constexpr auto kStep = std::chrono::milliseconds(100);
    constexpr int kSteadySteps = 5, kMostSteps = 100;
    ProcessSample sample = SampleProcess(pid_);
    // Ends after five unchanged counts in a row, half a second at the least, or after 100 steps of
    // 100 ms, ten seconds at the most.
    for (int steps = 0, steady = 0; steps < kMostSteps && steady < kSteadySteps; ++steps) {
        std::this_thread::sleep_for(kStep);
        const ProcessSample now = SampleProcess(pid_);
        steady = now.descriptors == sample.descriptors ? steady + 1 : 0;
        sample = now;
    }
    return sample;
}

void ReportFigures(const LoadFigures& f) {
    // snprintf cuts off a line longer than 511 characters; the printed and the stored lines are
    // the same.
    char line[512];
    std::snprintf(line, sizeof line, "%s %d %d %d %.1f %d %d %lld %lld", f.server.c_str(), f.good, f.hostile,
                  f.failures, f.longestGoodMs, f.early.descriptors, f.late.descriptors,
                  static_cast<long long>(f.early.rssKiB), static_cast<long long>(f.late.rssKiB));
    std::printf("soak figures: %s\n", line);
    for (const std::string& text : f.failureTexts) std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
    if (const char* file = std::getenv("SOAK_FIGURES")) {
        std::ofstream out(file, std::ios::app);
        out << line << '\n';
    }
}

int64_t RssBoundKiB(int requests, int64_t perRequestBytes) {
    // The product is taken in int64_t so that it cannot overflow int. For example, 10000 requests
    // of 64 * 64 + 512 = 4608 bytes give 46080000 / 1024 = 45000 KiB, plus 8192: 53192 KiB.
    return (static_cast<int64_t>(requests) * perRequestBytes) / 1024 + 8 * 1024;
}

void ExpectSound(const LoadFigures& f, int64_t rssBoundKiB) {
    EXPECT_EQ(f.failures, 0) << f.server;
    for (const std::string& text : f.failureTexts) ADD_FAILURE() << f.server << " " << text;
    EXPECT_GT(f.good, 0) << f.server;
    // These ASSERTs end the function when a sample found no descriptors, so the later checks are
    // skipped.
    ASSERT_GE(f.early.descriptors, 0) << f.server << " is gone";
    ASSERT_GE(f.late.descriptors, 0) << f.server << " is gone";
    EXPECT_LE(f.late.descriptors, f.early.descriptors) << f.server;
    if (kMemoryTells) {
        // Shrinking memory gives a negative growth, which always passes.
        EXPECT_LE(f.late.rssKiB - f.early.rssKiB, rssBoundKiB) << f.server;
    }
}
