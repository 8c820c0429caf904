// A call to a server that has stopped answering (SIGSTOP) fails at its deadline and disconnects its
// proxy, and a closing program shortens the wait of the calls in flight.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "helpers/TestObjects.h"
#include "platform/com/CallDeadline.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/StoppedProcess.h"

namespace {

using namespace std::chrono_literals;

const std::string kServer = std::string(T4_BINARY_DIR) + "/platform/com/com_test_server";

// Generous bounds: they catch a call that waits for ever, never a slow machine.
constexpr auto kBound = 30s;

class CallDeadlineTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
        ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_ICounter,
                                   reinterpret_cast<void**>(&counter)),
                  S_OK);
        LONG pid = 0;
        ASSERT_EQ(counter->ProcessId(&pid), S_OK);
        ASSERT_EQ(pid, server.pid());
        ASSERT_TRUE(StopProcess(server.pid()));
    }
    void TearDown() override {
        kill(server.pid(), SIGCONT);
        if (counter) counter->Release();
        CoUninitialize();
    }

    ChildProcess server{{kServer}, ChildOptions::Server()};
    ICounter* counter = nullptr;
};

TEST_F(CallDeadlineTest, CallToAStoppedServerFailsAtItsDeadlineAndTheProxyIsDisconnected) {
    const auto start = std::chrono::steady_clock::now();
    LONG total = 0;
    {
        const com::CallTimeout limit(500ms);
        EXPECT_EQ(counter->Add(2, &total), RPC_E_TIMEOUT);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    // The connection is given up: no later call waits, and a late reply is never taken for another's.
    EXPECT_EQ(counter->Add(3, &total), RPC_E_DISCONNECTED);
    kill(server.pid(), SIGCONT);
    EXPECT_EQ(counter->Add(4, &total), RPC_E_DISCONNECTED);
}

TEST_F(CallDeadlineTest, ClosingProgramShortensTheWaitOfACallInFlight) {
    // In a process of its own: the limit holds for the rest of the process.
    const pid_t child = fork();
    if (child == 0) {
        auto call = std::async(std::launch::async, [this] {
            LONG total = 0;
            return counter->Add(2, &total);  // the default deadline is a minute
        });
        com::limitCalls(200ms);
        const bool ended = call.wait_for(kBound) == std::future_status::ready;
        _exit(ended && call.get() == RPC_E_TIMEOUT ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
