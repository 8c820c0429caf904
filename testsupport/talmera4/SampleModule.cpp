/*
 * Implements CFSample, a test module whose settings table and property table exercise the core's
 * settings and property code, and whose worker waits on a gate and counts finished runs.
 * TemporaryHome gives each test a fresh program folder named after the process and the test,
 * cleared both when made and when destroyed.
 */
#include "testsupport/talmera4/SampleModule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win/ProgramFolder.h"
#include "talmera4/core/CameraSettings.h"

SettingsTable CFSample::Settings() {
    SettingsTable table;
    AddCameraFields(table, *this, 500, 1);
    // FlipImage sits at byte 36, the last of the 37-byte record.
    table.Field("FlipImage", 36, FlipImage, 0);
    return table;
}

PropertyTable CFSample::Properties() {
    PropertyTable table;
    table.Group("Hardware")
        .Int("Width", HardwareWidth, "Camera hardware's width")
        .Bool("FlipImage", FlipImage, "Whether flip image up")
        .Text("Label", Label, "label");
    return table;
}

void CFSample::Init() {
    Register();
    // "none" with its terminator takes 5 of Label's 8 bytes.
    std::strcpy(Label, "none");
}

bool CFSample::Start() {
    return StartWorker([this] {
        // The manual-reset gate stays open once set, so later runs pass straight through.
        Gate.Wait();
        ++Runs;
    });
}

bool CFSample::ApplyProperties() {
    // The base apply runs first; Applied then counts completed applies.
    CFunction::ApplyProperties();
    ++Applied;
    return true;
}

TemporaryHome::TemporaryHome() {
    // A parameterised test's name holds '/', which would nest the folder in one left behind.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    // The process id keeps concurrent test processes apart; for example, pid 4242 and test
    // "Loads/1" give "t4home_4242_Loads_1".
    path_ = std::filesystem::temp_directory_path() / ("t4home_" + std::to_string(::getpid()) + "_" + test);
    // Clears what an earlier run with the same pid and name may have left.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    win::SetProgramFolder(path_.string(), nullptr);
}

TemporaryHome::~TemporaryHome() {
    std::filesystem::remove_all(path_);
}
