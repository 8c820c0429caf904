// A script of actions is read as every input file is: a FIFO, a folder or a missing file is refused at once
// with the line that says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/ui/UiActions.h"

namespace {

// A per-process temp folder, made on construction and removed with everything in it on
// destruction.
struct Folder {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ui_script_test_" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(path); }
    ~Folder() { std::filesystem::remove_all(path); }
};

TEST(UiScript, AFifoAFolderOrAMissingFileIsRefusedAtOnceWithItsReason) {
    Folder folder;
    const auto fifo = folder.path / "fifo";
    // Opening this FIFO for reading could block; the test relies on it being refused at once.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::filesystem::path path;
        std::string error;
    } cases[] = {
        {fifo, "Not a regular file: " + fifo.string()},
        {folder.path, "Not a regular file: " + folder.path.string()},
        {folder.path / "missing", "cannot read the script " + (folder.path / "missing").string()},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ui::ReadUiScript(c.path, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(UiScript, AScriptLongerThanAMegabyteIsRefused) {
    Folder folder;
    const auto script = folder.path / "long";
    {
        std::ofstream out(script);
        // 9 bytes per line, so the script is under the 1 MiB limit and is read.
        for (int i = 0; i < 100000; ++i) out << "press GO\n";  // 900,000 bytes
    }
    std::string error;
    ASSERT_TRUE(ui::ReadUiScript(script, &error)) << error;
    // Growing the file to 1048577 bytes, one past 1 MiB, makes it too long.
    std::filesystem::resize_file(script, (size_t{1} << 20) + 1);
    EXPECT_FALSE(ui::ReadUiScript(script, &error));
    EXPECT_EQ(error, "the script " + script.string() + " is longer than 1048576 bytes");
}

}  // namespace
