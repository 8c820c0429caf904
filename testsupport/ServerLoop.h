#pragma once

// The main loop of a helper server process: runs the calls of its apartment and obeys lines on
// standard input until "quit" or the end of input; "revoke" runs `revoke` and answers "revoked";
// any other line goes to `other`.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/com/Runtime.h"

namespace testing_support {

inline void runServerLoop(const std::function<void()>& revoke,
                          const std::function<void(const std::string&)>& other = nullptr) {
    std::string line;
    for (;;) {
        com::pumpApartmentCalls(0);
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 5) == 0) continue;
        char c;
        if (read(0, &c, 1) != 1) return;
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "quit") return;
        if (line == "revoke") {
            revoke();
            std::printf("revoked\n");
            std::fflush(stdout);
        } else if (other) {
            other(line);
        }
        line.clear();
    }
}

}  // namespace testing_support
