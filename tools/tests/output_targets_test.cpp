#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/toolrun.h"
#include "tools/gainextract.h"
#include "tools/mrcconvert.h"

namespace {

namespace fs = std::filesystem;
using rawmrc::Bytes;

// Collects what a tool writes into a named pipe. The read end is open before the tool runs, so the tool's
// open does not wait for a reader; a thread drains the pipe until the tool has closed its end, or until the
// tool has returned without ever writing.
class PipeReader {
public:
    explicit PipeReader(const std::string& path)
        : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), m_thread([this] { drain(); }) {}
    ~PipeReader() {
        m_toolReturned = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }

    // Called once the tool has returned: everything that came through the pipe.
    Bytes bytes() {
        m_toolReturned = true;
        m_thread.join();
        return m_bytes;
    }

private:
    void drain() {
        if (m_fd < 0) return;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 10);
            unsigned char buffer[65536];
            ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                m_bytes.insert(m_bytes.end(), buffer, buffer + n);
                continue;
            }
            // 0 means no writer: either it has closed after writing, or it has not come (yet).
            if ((n == 0 && !m_bytes.empty()) || m_toolReturned) return;
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    int m_fd;
    Bytes m_bytes;
    std::atomic<bool> m_toolReturned{false};
    std::jthread m_thread;
};

struct Tool {
    const char* name;
    toolrun::Entry entry;
};

const Tool kTools[] = {{"mrcconvert", mrcconvert::run}, {"gainextract", gainextract::run}};

bool isLink(const std::string& path) {
    return fs::is_symlink(fs::symlink_status(path));
}

// Each tool writes through a link into the file it names, keeping the link, with the same bytes as into a
// plain file; links may be relative or absolute, chained, or name a file that does not exist yet.
TEST(ToolOutputTargets, ALinkIsFollowedAndTheFileItNamesReplaced) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it holds
        bool namedExists;
    } cases[] = {
        {"link to a file", {{"out.mrc", "real/named.mrc"}}, true},
        {"link to a file not yet there", {{"out.mrc", "real/named.mrc"}}, false},
        {"relative link to an absolute link",
         {{"out.mrc", "hop.mrc"}, {"hop.mrc", "ABS/real/named.mrc"}},
         true},
    };
    for (const Tool& tool : kTools) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            rawmrc::TempDir dir;
            rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(6, 5, 2).file());
            ASSERT_EQ(toolrun::run(tool.entry, tool.name, {dir.file("in.mrc"), dir.file("plain.mrc")}).status,
                      0);
            fs::create_directory(dir.file("real"));
            if (c.namedExists) rawmrc::writeFile(dir.file("real/named.mrc"), Bytes{'o', 'l', 'd'});
            for (auto [link, value] : c.links) {
                if (value.rfind("ABS/", 0) == 0) value = dir.file(value.substr(4));
                fs::create_symlink(value, dir.file(link));
            }
            auto r = toolrun::run(tool.entry, tool.name, {dir.file("in.mrc"), dir.file("out.mrc")});
            EXPECT_EQ(r.status, 0) << r.out;
            for (const auto& link : c.links) EXPECT_TRUE(isLink(dir.file(link.first))) << link.first;
            EXPECT_EQ(rawmrc::readFile(dir.file("real/named.mrc")), rawmrc::readFile(dir.file("plain.mrc")));
            EXPECT_EQ(toolrun::listFolder(dir.file("real")), std::vector<std::string>{"named.mrc"});
        }
    }
}

TEST(ToolOutputTargets, APipeIsWrittenAsItStands) {
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        rawmrc::TempDir dir;
        rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(301, 250, 3).file());
        ASSERT_EQ(toolrun::run(tool.entry, tool.name, {dir.file("in.mrc"), dir.file("plain.mrc")}).status, 0);
        std::string pipe = dir.file("out.mrc");
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        PipeReader reader(pipe);
        auto r = toolrun::run(tool.entry, tool.name, {dir.file("in.mrc"), pipe});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(reader.bytes() == rawmrc::readFile(dir.file("plain.mrc")));
        struct stat info;
        ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        EXPECT_EQ(toolrun::listFolder(dir.path()),
                  (std::vector<std::string>{"in.mrc", "out.mrc", "plain.mrc"}));
    }
}

// An input that is no regular file is refused at once (a FIFO without a writer would block the open).
TEST(ToolInputs, InputsThatAreNotRegularFilesAreRefusedAtOnce) {
    for (const Tool& tool : kTools) {
        for (const char* kind : {"fifo", "folder"}) {
            SCOPED_TRACE(std::string(tool.name) + ": " + kind);
            rawmrc::TempDir dir;
            const std::string in = dir.file("in.mrc");
            if (std::string(kind) == "fifo") {
                ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
            } else {
                fs::create_directory(in);
            }
            auto r = toolrun::run(tool.entry, tool.name, {in, dir.file("out.mrc")});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "Not a regular file: " + in + ". Abort\n");
            EXPECT_EQ(toolrun::listFolder(dir.path()), std::vector<std::string>{"in.mrc"});
        }
    }
}

TEST(ToolOutputTargets, TargetsThatCannotBeWrittenFailBeforeTheWork) {
    struct Case {
        const char* what;
        void (*make)(const rawmrc::TempDir& dir);
    } cases[] = {
        {"links in a loop",
         [](const rawmrc::TempDir& dir) {
             fs::create_symlink("b.mrc", dir.file("out.mrc"));
             fs::create_symlink("out.mrc", dir.file("b.mrc"));
         }},
        {"a folder", [](const rawmrc::TempDir& dir) { fs::create_directory(dir.file("out.mrc")); }},
    };
    for (const Tool& tool : kTools) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
            rawmrc::TempDir dir;
            rawmrc::writeFile(dir.file("in.mrc"), toolrun::k2Stack(6, 5, 2).file());
            c.make(dir);
            std::vector<std::string> before = toolrun::listFolder(dir.path());
            std::string out = dir.file("out.mrc");
            auto r = toolrun::run(tool.entry, tool.name, {dir.file("in.mrc"), out});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find("Failed to create " + out + " . Abort\n"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Read and write"), std::string::npos);
            EXPECT_EQ(toolrun::listFolder(dir.path()), before);
        }
    }
}

}  // namespace
