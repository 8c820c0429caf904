#pragma once

#include <chrono>
#include <cstdint>

// How long each step of a request may take: the whole 32-byte command, and each EM chunk with its
// acknowledgement (or the whole TV frame); and how long its client waits. A chunk of 1 MiB and its
// acknowledgement take milliseconds between the camera computer and the operator's: a client that does not
// read its reply is cut after ten seconds, so that the requests served after a few such stay within their
// clients' waits.
struct ServerLimits {
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds reply{10000};
    // How long a client waits for its reply beyond the command's exposure, from the command's arrival: an EM
    // client the first chunk, a TV client the whole frame. A request found older than that is not served.
    std::chrono::milliseconds emClientWait{60000};
    std::chrono::milliseconds tvClientWait{10000};
};

// The steady clock in whole seconds, the quiet rule's time.
inline int64_t WholeSecondsNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The quiet rule of the TV port: a connection at most one whole second after the previous one is quiet
// (writes no row); every connection, quiet or not, becomes the previous one.
class TvQuietRule {
public:
    // The first connection is compared with the time of the port's "Ready" row.
    explicit TvQuietRule(int64_t readySeconds) : previous_(readySeconds) {}
    bool IsQuiet(int64_t nowSeconds) {
        const bool quiet = nowSeconds - previous_ <= 1;
        previous_ = nowSeconds;
        return quiet;
    }

private:
    int64_t previous_;
};
