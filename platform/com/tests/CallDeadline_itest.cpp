// A call to a server that has stopped answering (SIGSTOP) fails at its deadline and disconnects its
// proxy, and a closing program shortens the wait of the calls in flight. The stopped server is resumed a
// while after the limit when the call has not ended by then: a call that waited well past its limit gets
// the server's answer instead of RPC_E_TIMEOUT, and no test waits for ever.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "helpers/TestObjects.h"
#include "platform/com/CallDeadline.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/StoppedProcess.h"

namespace {

using namespace std::chrono_literals;

const std::string kServer = std::string(T4_BINARY_DIR) + "/platform/com/com_test_server";

// Generous bounds: they catch a call that waits for ever, never a slow machine.
constexpr auto kBound = 30s;

// The limit of the calls below, and when a server stopped for them is resumed unless they have ended: less
// than ten limits, so a deadline ten times its limit lets the answer in, and long after the limit, so a
// loaded machine still sees the call end first.
constexpr auto kLimit = 1000ms;
constexpr auto kResumeAfter = 8s;

// Resumes a stopped process `after` from now unless Ended() came first, and in any case on destruction.
class ResumeUnlessEnded {
public:
    ResumeUnlessEnded(pid_t pid, std::chrono::milliseconds after)
        : pid_(pid), thread_([this, after] {
              std::unique_lock lock(mutex_);
              changed_.wait_for(lock, after, [this] { return ended_; });
              kill(pid_, SIGCONT);
          }) {}
    ~ResumeUnlessEnded() {
        Ended();
        thread_.join();
    }
    void Ended() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

private:
    pid_t pid_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread thread_;
};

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
    LONG total = 0;
    {
        ResumeUnlessEnded resume(server.pid(), kResumeAfter);
        const com::CallTimeout limit(kLimit);
        EXPECT_EQ(counter->Add(2, &total), RPC_E_TIMEOUT);
    }
    EXPECT_EQ(total, 0);
    // The connection is given up: no later call waits, and a late reply is never taken for another's.
    EXPECT_EQ(counter->Add(3, &total), RPC_E_DISCONNECTED);
    kill(server.pid(), SIGCONT);
    EXPECT_EQ(counter->Add(4, &total), RPC_E_DISCONNECTED);
}

TEST_F(CallDeadlineTest, ClosingProgramShortensTheWaitOfACallInFlight) {
    // In a process of its own: the limit holds for the rest of the process.
    const pid_t child = fork();
    if (child == 0) {
        bool timedOut = false;
        {  // the call's and the resumer's threads are joined before the child exits
            ResumeUnlessEnded resume(server.pid(), kResumeAfter);
            auto call = std::async(std::launch::async, [this, &resume] {
                LONG total = 0;
                const HRESULT hr = counter->Add(2, &total);  // the default deadline is a minute
                resume.Ended();
                return hr;
            });
            com::limitCalls(kLimit);
            timedOut = call.wait_for(kBound) == std::future_status::ready && call.get() == RPC_E_TIMEOUT;
        }
        _exit(timedOut ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
