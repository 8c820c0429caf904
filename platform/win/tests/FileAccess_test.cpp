/*
 * Tests how win::InputFile, win::ReadFilePrefix, win::WriteFileReplacing and win::ReplacingFile
 * handle files on POSIX: inputs that are not regular files, blocking reads, links in the way, the
 * umask, writes never committed and a full disk. Each test gets a fresh folder under the temp
 * directory, named by process id and test name. SetUp empties that folder first and TearDown
 * removes it. Results are checked with the helpers Contents, Names and Bytes, which read a file
 * whole, list a folder's entry names, and turn text into bytes for comparison with written
 * records.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/win/InputFile.h"
#include "platform/win/Records.h"
#include "platform/win/ReplacingFile.h"
#include "testsupport/MountedFolder.h"

namespace {

namespace fs = std::filesystem;

// The file is read in binary mode. A file that cannot be opened gives an empty string, because the
// stream's iterator starts at its end.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Only the folder's direct entries are listed, and a set makes their order irrelevant. Any
// leftover temporary file shows up here as an extra name.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class FileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep runs side by side apart. remove_all clears anything
        // left by an earlier run that died before TearDown.
        folder_ =
            fs::temp_directory_path() / ("file_access_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// A FIFO without a writer, a folder or a device is refused at once with one line, and read as missing.
TEST_F(FileAccess, InputsThatAreNotRegularFilesAreRefusedWithoutWaiting) {
    const fs::path fifo = folder_ / "fifo.dat";
    // Opening a FIFO that has no writer would block for reading, so refusing it must happen before
    // any blocking open.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sub = folder_ / "folder.dat";
    fs::create_directory(sub);
    // Each of the three kinds must give the NotRegular state, no stream, and the same one-line
    // problem from both InputFile and ReadFilePrefix.
    for (const fs::path& path : {fifo, sub, fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        win::InputFile input(path);
        EXPECT_EQ(input.State(), win::InputFile::Status::NotRegular);
        EXPECT_EQ(input.Problem(), "Not a regular file: " + path.string());
        EXPECT_EQ(input.TakeStream(), nullptr);
        std::string problem;
        EXPECT_FALSE(win::ReadFilePrefix(path, 16, &problem));
        EXPECT_EQ(problem, "Not a regular file: " + path.string());
    }
}

TEST_F(FileAccess, ARegularFileReadsInBlockingModeAndAMissingOneSaysNothing) {
    const fs::path path = folder_ / "a.dat";
    std::ofstream(path) << "abcdef";
    win::InputFile input(path);
    ASSERT_TRUE(input.IsOpen());
    EXPECT_EQ(input.Size(), 6);
    // O_NONBLOCK must be clear on the descriptor handed out, so later reads on it block like
    // ordinary file reads.
    EXPECT_EQ(::fcntl(input.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
    // The problem starts non-empty to show that a successful read clears it.
    std::string problem = "stale";
    EXPECT_EQ(win::ReadFilePrefix(path, 3, &problem), Bytes("abc"));
    EXPECT_EQ(problem, "");
    // A missing file gives no bytes but also sets no problem, unlike a non-regular one. InputFile
    // reports it as Missing.
    EXPECT_FALSE(win::ReadFilePrefix(folder_ / "none.dat", 3, &problem));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(win::InputFile(folder_ / "none.dat").State(), win::InputFile::Status::Missing);
}

// A link at a name the new file might have taken, or at the target itself, is never written through: the
// file it names keeps its bytes, and the target becomes a file of its own.
TEST_F(FileAccess, ALinkInTheWayIsNotFollowed) {
    struct Case {
        const char* what;
        std::string linkName;
    } cases[] = {{"at the old temporary name", "ref.mrc.new"}, {"at the target", "ref.mrc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt for each case so that the link from the previous case is gone.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        const fs::path victim = folder_ / "victim";
        std::ofstream(victim) << "fourteen bytes";
        fs::create_symlink(victim, folder_ / c.linkName);
        ASSERT_TRUE(win::WriteFileReplacing(folder_ / "ref.mrc", Bytes("the new reference")));
        EXPECT_EQ(Contents(victim), "fourteen bytes");
        EXPECT_FALSE(fs::is_symlink(folder_ / "ref.mrc"));
        EXPECT_EQ(Contents(folder_ / "ref.mrc"), "the new reference");
        // A link at the temporary name stays where it is, while a link at the target is replaced
        // by the regular file. Either way the target name appears only once.
        std::set<std::string> expected{"victim", "ref.mrc", c.linkName};
        EXPECT_EQ(Names(folder_), expected);
    }
}

TEST_F(FileAccess, NewFilesTakeTheirModeFromTheUmask) {
    // Each pair is a umask and the mode expected when it is cleared from 0666. For example, 022
    // gives 0644 and 077 gives 0600.
    for (auto [mask, mode] : {std::pair{022, 0644}, std::pair{077, 0600}, std::pair{002, 0664}}) {
        SCOPED_TRACE(mask);
        // The umask is process-wide, so it is restored before any assertion can leave the loop
        // early.
        const mode_t previous = ::umask(static_cast<mode_t>(mask));
        const fs::path path = folder_ / ("mode" + std::to_string(mask));
        const bool written = win::WriteFileReplacing(path, Bytes("x"));
        ::umask(previous);
        ASSERT_TRUE(written);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, static_cast<mode_t>(mode));
    }
}

TEST_F(FileAccess, ANewFileNeverCommittedLeavesNothing) {
    std::ofstream(folder_ / "keep.dat") << "good";
    {
        // The ReplacingFile ends at the closing brace without a commit. Its temporary must vanish,
        // and keep.dat must keep "good".
        win::ReplacingFile file(folder_ / "keep.dat");
        ASSERT_TRUE(file.IsOpen());
        ASSERT_EQ(::write(file.Descriptor(), "bad", 3), 3);
    }
    EXPECT_EQ(Names(folder_), std::set<std::string>{"keep.dat"});
    EXPECT_EQ(Contents(folder_ / "keep.dat"), "good");
}

// A file system of 64 KiB that cannot hold the new file.
TEST_F(FileAccess, AFullDiskLeavesTheGoodFileAndNoTemporary) {
    const MountedFolder disk(64 * 1024, false);
    // Mounting needs privileges, so without them the test is skipped and the reason is taken from
    // errno.
    if (!disk.mounted())
        GTEST_SKIP() << "a small file system needs the right to mount: " << std::strerror(errno);
    const fs::path path = disk.File("settings.dat");
    ASSERT_TRUE(win::WriteFileReplacing(path, Bytes("good")));
    // 256 KiB cannot fit in 64 KiB, so this write fails. The earlier "good" must survive, with no
    // temporary left beside it.
    EXPECT_FALSE(win::WriteFileReplacing(path, std::vector<uint8_t>(256 * 1024, 7)));
    EXPECT_EQ(Contents(path), "good");
    EXPECT_EQ(Names(disk.Path()), std::set<std::string>{"settings.dat"});
}

}  // namespace
