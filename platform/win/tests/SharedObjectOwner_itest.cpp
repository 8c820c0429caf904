// Named shared memory and events against files that are not their own: another user's (uid 65534), one open
// to others, a FIFO or a symlink at the name are refused with the reason and left as they are; what a process
// made is gone from /dev/shm when it ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win/NamedEvent.h"
#include "platform/win/SharedMemory.h"
#include "platform/win/SharedMemoryName.h"
#include "testsupport/ForeignFile.h"
#include "testsupport/SharedMemoryTestNamespace.h"

namespace {

constexpr off_t kForeignSize = 1 << 16;

struct FileState {
    uid_t owner;
    mode_t mode;
    off_t size;
};

FileState StateOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {0, 0, -1};
    return {st.st_uid, static_cast<mode_t>(st.st_mode & 07777), st.st_size};
}

// Each way of taking a name: every one must refuse a file that is not ours, with the reason.
struct Attempts {
    std::string memoryCreate, memoryOpen, eventCreate, eventOpen;
    bool anyTaken = false;
};

Attempts TryAll(const std::string& name) {
    Attempts a;
    a.anyTaken = win::SharedMemory::create(name, 4096, nullptr, &a.memoryCreate) != nullptr;
    a.anyTaken |= win::SharedMemory::open(name, &a.memoryOpen) != nullptr;
    a.anyTaken |= win::NamedEvent::create(name, win::NamedEvent::Reset::Manual, false, nullptr,
                                          &a.eventCreate) != nullptr;
    a.anyTaken |= win::NamedEvent::open(name, &a.eventOpen) != nullptr;
    return a;
}

TEST(SharedObjectOwner, AnotherUsersOrAnOpenFileAtTheNameIsRefusedAndLeftAlone) {
    ASSERT_EQ(geteuid(), 0u) << "making another user's file needs root";
    struct Case {
        const char* name;
        uid_t uid;
        mode_t mode;
        const char* reason;
    };
    const Case cases[] = {
        {"OtherUserOpen", 65534, 0666, "belongs to user 65534"},
        {"OtherUserClosed", 65534, 0600, "belongs to user 65534"},
        {"OwnButOpen", 0, 0666, "is open to other users (mode 0666)"},
        {"OwnButGroupReadable", 0, 0640, "is open to other users (mode 0640)"},
    };
    for (const Case& c : cases) {
        const auto map = win::sharedObjectPath("map", c.name);
        const auto event = win::sharedObjectPath("event", c.name);
        ASSERT_TRUE(map && event);
        ForeignFile foreignMap(*map, c.uid, c.mode, kForeignSize);
        ForeignFile foreignEvent(*event, c.uid, c.mode, kForeignSize);
        ASSERT_TRUE(foreignMap.made() && foreignEvent.made()) << c.name;
        const Attempts a = TryAll(c.name);
        EXPECT_FALSE(a.anyTaken) << c.name;
        EXPECT_EQ(a.memoryCreate, *map + " " + c.reason) << c.name;
        EXPECT_EQ(a.memoryOpen, *map + " " + c.reason) << c.name;
        EXPECT_EQ(a.eventCreate, *event + " " + c.reason) << c.name;
        EXPECT_EQ(a.eventOpen, *event + " " + c.reason) << c.name;
        for (const auto& path : {*map, *event}) {
            const FileState after = StateOf(path);
            EXPECT_EQ(after.owner, c.uid) << path;
            EXPECT_EQ(after.mode, c.mode) << path;
            EXPECT_EQ(after.size, kForeignSize) << path;
        }
    }
}

TEST(SharedObjectOwner, AFifoOrASymlinkAtTheNameIsRefusedAndNotFollowed) {
    const auto map = win::sharedObjectPath("map", "Odd");
    const auto event = win::sharedObjectPath("event", "Odd");
    ASSERT_TRUE(map && event);
    ASSERT_EQ(mkfifo(map->c_str(), 0600), 0);
    const std::string target = *map + ".target";
    ASSERT_EQ(symlink(target.c_str(), event->c_str()), 0);
    const Attempts a = TryAll("Odd");
    EXPECT_FALSE(a.anyTaken);
    EXPECT_EQ(a.memoryCreate, *map + " is not a regular file");
    EXPECT_EQ(a.memoryOpen, *map + " is not a regular file");
    EXPECT_EQ(a.eventCreate, *event + " is a symbolic link");
    EXPECT_EQ(a.eventOpen, *event + " is a symbolic link");
    EXPECT_FALSE(std::filesystem::exists(target));
    unlink(map->c_str());
    unlink(event->c_str());
}

TEST(SharedObjectOwner, ObjectsAreMadeForTheirOwnerOnlyWhateverTheUmask) {
    const mode_t previous = umask(0);
    auto memory = win::SharedMemory::create("Private", 4096);
    auto event = win::NamedEvent::create("Private", win::NamedEvent::Reset::Auto, false);
    umask(previous);
    ASSERT_TRUE(memory && event);
    EXPECT_EQ(StateOf(*win::sharedObjectPath("map", "Private")).mode, 0600u);
    EXPECT_EQ(StateOf(*win::sharedObjectPath("event", "Private")).mode, 0600u);
}

// The programs keep their mapping and events for their whole life, never destroying them: the end of the
// process removes what it made, and an event another process still holds stays until that one lets go.
TEST(SharedObjectOwner, WhatAProcessKeepsForItsLifeIsGoneWhenItEnds) {
    const auto map = win::sharedObjectPath("map", "Lifelong");
    const auto event = win::sharedObjectPath("event", "Lifelong");
    const auto shared = win::sharedObjectPath("event", "Held");
    ASSERT_TRUE(map && event && shared);
    auto held = win::NamedEvent::create("Held", win::NamedEvent::Reset::Manual, false);
    ASSERT_TRUE(held);
    const pid_t child = fork();
    if (child == 0) {
        // Kept as the programs keep theirs: never destroyed, still reachable.
        static auto* memory = win::SharedMemory::create("Lifelong", 1 << 20).release();
        static auto* own =
            win::NamedEvent::create("Lifelong", win::NamedEvent::Reset::Manual, false).release();
        static auto* other = win::NamedEvent::open("Held").release();
        const bool made = memory && own && other;
        std::exit(made && std::filesystem::exists(*map) && std::filesystem::exists(*event) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(*map));
    EXPECT_FALSE(std::filesystem::exists(*event));
    EXPECT_TRUE(std::filesystem::exists(*shared));
    held.reset();
    EXPECT_FALSE(std::filesystem::exists(*shared));
}

}  // namespace
