// The queue of notices waiting for their run: bounded per peer, fair to the quiet peers when full, and
// without duplicates of a notice still waiting.

#include "ctfserver/NoticeQueue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using Verdict = NoticeQueue::Verdict;

NoticeQueue::Pushed Push(NoticeQueue& queue, const std::string& peer, const std::string& path,
                         double drift = 0.0) {
    return queue.Push({peer, path, drift});
}

TEST(NoticeQueue, ANoticeStillWaitingIsNotQueuedTwice) {
    NoticeQueue queue;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* peer;
        const char* path;
        double drift;
        Verdict verdict;
    } cases[] = {
        {"10.0.0.1", "/data/a.mrc", 0.0, Verdict::Queued},
        {"10.0.0.1", "/data/a.mrc", 0.0, Verdict::Duplicate},
        {"10.0.0.2", "/data/a.mrc", 0.0, Verdict::Duplicate},  // from another peer as well
        {"10.0.0.1", "/data/a.mrc", 1.5, Verdict::Queued},     // another drift: another notice
        {"10.0.0.1", "/data/b.mrc", nan, Verdict::Queued},
        {"10.0.0.1", "/data/b.mrc", nan, Verdict::Duplicate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.peer << " " << c.path << " " << c.drift);
        EXPECT_EQ(Push(queue, c.peer, c.path, c.drift).verdict, c.verdict);
    }
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Pop()->path, "/data/a.mrc");
    // Once its run has been taken, the same notice is queued again.
    EXPECT_EQ(Push(queue, "10.0.0.1", "/data/a.mrc").verdict, Verdict::Queued);
    const auto rest = queue.TakeAll();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].drift, 1.5);
    EXPECT_EQ(rest[1].path, "/data/b.mrc");
    EXPECT_EQ(rest[2].path, "/data/a.mrc");
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(Push(queue, "10.0.0.1", "/data/b.mrc", nan).verdict, Verdict::Queued);
}

TEST(NoticeQueue, AFloodingPeerIsBoundedAndAnotherPeerStillGetsIn) {
    NoticeQueue queue;
    for (size_t i = 0; i < NoticeQueue::kMaxPerPeer; ++i)
        ASSERT_EQ(Push(queue, "10.0.0.9", "/flood/" + std::to_string(i)).verdict, Verdict::Queued);
    EXPECT_EQ(Push(queue, "10.0.0.9", "/flood/more").verdict, Verdict::PeerFull);
    EXPECT_EQ(Push(queue, "10.0.0.1", "/data/real.mrc").verdict, Verdict::Queued);
    EXPECT_EQ(queue.Size(), NoticeQueue::kMaxPerPeer + 1);
    // The flooder's notices are still served in their order, the real one after them.
    EXPECT_EQ(queue.Pop()->path, "/flood/0");
    EXPECT_EQ(queue.TakeAll().back().path, "/data/real.mrc");
}

TEST(NoticeQueue, WhenFullAQuietPeerTakesThePlaceOfTheBusiestPeersNewest) {
    NoticeQueue queue;
    const size_t peers = NoticeQueue::kMaxWaiting / NoticeQueue::kMaxPerPeer;
    for (size_t i = 0; i < NoticeQueue::kMaxPerPeer; ++i) {
        for (size_t p = 0; p < peers; ++p) {
            const std::string peer = "10.0.1." + std::to_string(p);
            ASSERT_EQ(Push(queue, peer, "/flood/" + peer + "/" + std::to_string(i)).verdict, Verdict::Queued);
        }
    }
    ASSERT_EQ(queue.Size(), NoticeQueue::kMaxWaiting);
    // The last peer to send is the busiest one only together with the others: it holds too many to displace.
    EXPECT_EQ(Push(queue, "10.0.1.0", "/flood/more").verdict, Verdict::PeerFull);
    EXPECT_EQ(Push(queue, "10.0.0.1", "/data/a").verdict, Verdict::Queued) << "a quiet peer gets in";
    const auto second = Push(queue, "10.0.0.1", "/data/b");
    EXPECT_EQ(second.verdict, Verdict::Queued);
    ASSERT_TRUE(second.displaced);
    EXPECT_NE(second.displaced->peer, "10.0.0.1");
    EXPECT_EQ(second.displaced->path,
              "/flood/" + second.displaced->peer + "/" + std::to_string(NoticeQueue::kMaxPerPeer - 1))
        << "the displaced peer's newest";
    EXPECT_EQ(queue.Size(), NoticeQueue::kMaxWaiting);
    // The quiet peer keeps taking places until it holds as many as the busiest would keep.
    size_t held = 2;
    NoticeQueue::Pushed pushed{Verdict::Queued, std::nullopt};
    while (held < NoticeQueue::kMaxWaiting && pushed.verdict == Verdict::Queued) {
        pushed = Push(queue, "10.0.0.1", "/data/" + std::to_string(held));
        if (pushed.verdict == Verdict::Queued) ++held;
    }
    EXPECT_EQ(pushed.verdict, Verdict::Full);
    EXPECT_EQ(held, NoticeQueue::kMaxWaiting / (peers + 1)) << "a fair share";
    EXPECT_EQ(queue.Size(), NoticeQueue::kMaxWaiting);
}

}  // namespace
