#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A load run: requests numbered 0 .. count - 1 taken by client threads at once, every tenth one hostile.
// The server's descriptors and memory are sampled once the warm-up requests are over and again at the end,
// each time with no request in progress.

enum class Hostile {
    MidChunkDisconnect,    // a reply read in part, then the connection closed
    ShortCommand,          // part of a request, then closed
    WrongAcknowledgement,  // a reply step answered wrongly
    Silent,                // connects and says nothing until the server gives up (a few per run)
    Garbage,               // random bytes of a request's length
    HugeSize,              // a request whose sizes are far beyond anything real
    Idle,                  // connects, says nothing and leaves: a silent client past the run's few
};
const char* HostileName(Hostile kind);

struct LoadPlan {
    int requests = 10000;
    int clients = 12;
    int warmup = 1000;      // requests before the early sample: a tenth
    int hostileEvery = 10;  // request i is hostile when i % hostileEvery == hostileEvery - 1
    int silentClients = 3;  // Silent clients of the run; the later ones are Idle
};

// The plan of the runs; SOAK_REQUESTS=N (100 to 10000) asks for fewer requests, for the slower builds of the
// sanitizers.
LoadPlan SoakPlan();

// What /proc tells of a process.
struct ProcessSample {
    int descriptors = -1;
    int64_t rssKiB = -1;
};
ProcessSample SampleProcess(pid_t pid);
// True while the process runs (neither gone nor a zombie).
bool Running(pid_t pid);

struct LoadFigures {
    std::string server;
    int good = 0;
    int hostile = 0;
    int failures = 0;
    std::vector<std::string> failureTexts;  // the first few
    double longestGoodMs = 0.0;
    ProcessSample early, late;
};

class LoadRun {
public:
    // One good request: the client slot (0 .. clients - 1, one thread each) and the request's number; an
    // empty text when it was answered correctly, else what was wrong.
    using Good = std::function<std::string(int client, int index)>;
    // One hostile request of that kind.
    using Bad = std::function<void(int client, int index, Hostile kind)>;

    LoadRun(std::string server, pid_t pid, LoadPlan plan = {}) : pid_(pid), plan_(plan) {
        figures_.server = std::move(server);
    }
    LoadFigures Run(const Good& good, const Bad& bad);

private:
    void Requests(int from, int to, const Good& good, const Bad& bad);
    Hostile KindOf(int index);
    // The sample once the server's descriptors have stopped changing (at most a few seconds).
    ProcessSample SettledSample() const;

    pid_t pid_;
    LoadPlan plan_;
    std::mutex mutex_;
    LoadFigures figures_;  // guarded by mutex_ while the clients run
    int silentUsed_ = 0;   // guarded by mutex_
};

// Appends the figures as one line "server good hostile failures longest-ms fd-early fd-late rss-early
// rss-late" to the file named by SOAK_FIGURES (when set), and prints them.
void ReportFigures(const LoadFigures& figures);

// How much a server's resident memory may grow between the samples: what it keeps of each request by design
// (a log row, a result row), about `perRequestBytes`, plus 8 MiB for the allocator's arenas. A leak of the
// smallest image or buffer a request moves (16 KiB and up) would pass it several times over.
int64_t RssBoundKiB(int requests, int64_t perRequestBytes);

// The verdict of a run: every good request answered correctly, no descriptor more at the end than after
// the warm-up, the resident memory grown by at most `rssBoundKiB` (not in the sanitizers' builds).
void ExpectSound(const LoadFigures& figures, int64_t rssBoundKiB);
