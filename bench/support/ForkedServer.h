#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace bench {

// A process of its own that serves on a loopback port until this one ends (or the object goes). Fork it
// before the benchmark process starts any thread; the child reports its port (0: it could not serve)
// through a pipe and then serves until it is killed.
class ForkedServer {
public:
    using Report = std::function<void(uint16_t port)>;
    using Serve = std::function<void(const Report& report)>;

    explicit ForkedServer(const Serve& serve);
    ~ForkedServer();
    ForkedServer(const ForkedServer&) = delete;
    ForkedServer& operator=(const ForkedServer&) = delete;

    uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

}  // namespace bench
