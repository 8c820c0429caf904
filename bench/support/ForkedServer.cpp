/*
 * Forks a child that runs serve and hands its port to the parent through a pipe. The constructor
 * blocks until the child reports a port or the pipe closes. The destructor sends the child SIGTERM
 * and reaps it.
 */
#include "ForkedServer.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

ForkedServer::ForkedServer(const Serve& serve) {
    int ends[2];
    if (pipe(ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // If the benchmark process dies, the child receives SIGTERM instead of serving on
        // unattended.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ends[0]);
        serve([&](uint16_t port) {
            // _Exit skips atexit handlers and static destructors, which the child inherited from
            // the parent.
            if (write(ends[1], &port, sizeof port) != sizeof port) std::_Exit(1);
            close(ends[1]);
        });
        std::_Exit(0);
    }
    close(ends[1]);
    // A child that ends without reporting closes the pipe, so read returns 0 and the port stays 0.
    if (pid_ < 0 || read(ends[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(ends[0]);
}

ForkedServer::~ForkedServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace bench
