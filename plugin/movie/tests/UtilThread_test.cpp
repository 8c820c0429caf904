// The thread base: Wait before and after a thread, exit codes, and the object kept alive by its thread.

#include "plugin/movie/UtilThread.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// Run blocks on a shared future until the test opens it, then returns 7. The destructor fulfils
// `ended`, so the test sees when the object is destroyed.
class Gated final : public Util_Thread {
public:
    Gated(std::shared_future<void> gate, std::promise<void>* ended) : gate_(std::move(gate)), ended_(ended) {}
    ~Gated() override { ended_->set_value(); }
    int Run() override {
        gate_.wait();
        return 7;
    }

private:
    std::shared_future<void> gate_;
    std::promise<void>* ended_;
};

TEST(UtilThreadTest, WaitTellsWhetherTheThreadEnded) {
    std::promise<void> open, ended;
    auto thread = std::make_shared<Gated>(open.get_future().share(), &ended);
    EXPECT_TRUE(thread->Wait(0.0));  // none started
    thread->Start();
    // The thread is held at the gate, so neither an immediate wait nor a 10 ms wait sees it end.
    EXPECT_FALSE(thread->Wait(0.0));
    EXPECT_FALSE(thread->Wait(0.01));
    open.set_value();
    EXPECT_TRUE(thread->Wait(-1.0));
    EXPECT_EQ(thread->ExitCode(), 7);
    thread.reset();
    ended.get_future().wait();
}

TEST(UtilThreadTest, TheObjectOutlivesItsLastOwnerWhileItsThreadRuns) {
    std::promise<void> open, ended;
    auto thread = std::make_shared<Gated>(open.get_future().share(), &ended);
    std::weak_ptr<Util_Thread> watch = thread;
    thread->Start();
    // Once the last outside owner lets go, only the thread's captured shared_ptr keeps the object
    // alive.
    thread.reset();
    auto gone = ended.get_future();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    open.set_value();
    // Opening the gate lets Run return; the thread then drops its reference, and the destructor
    // runs there.
    gone.wait();  // ends with its thread
    EXPECT_TRUE(watch.expired());
}

}  // namespace
