// The owned file descriptor: closed at its end or at Close, handed on by a move, closed once only.

#include "platform/win/FileDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesAtItsEndAndMovesOwnership) {
    int fd = -1;
    {
        win::FileDescriptor first(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        fd = first.Get();
        ASSERT_TRUE(first.Valid());
        win::FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.Valid());  // NOLINT(bugprone-use-after-move): a moved-from one is empty
        EXPECT_EQ(second.Get(), fd);
        win::FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), fd);
        EXPECT_TRUE(IsOpen(fd));
    }
    EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptor, AssignmentClosesTheOneHeldAndCloseEmptiesOnce) {
    win::FileDescriptor held(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int old = held.Get();
    held = win::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(IsOpen(old));
    const int current = held.Get();
    EXPECT_TRUE(IsOpen(current));
    EXPECT_EQ(held.Close(), 0);
    EXPECT_FALSE(IsOpen(current));
    EXPECT_FALSE(held.Valid());
    EXPECT_EQ(held.Close(), 0);
    EXPECT_EQ(win::FileDescriptor(-1).Close(), 0);
}

}  // namespace
