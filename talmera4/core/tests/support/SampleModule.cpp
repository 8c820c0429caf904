/*
 * Implements a test module whose settings record, defaults, gated worker and property group
 * exercise the module base. Also provides a program folder unique to each process and test.
 */
#include "support/SampleModule.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/win/ProgramFolder.h"

// Load and save share this one list, so its order is the layout of the settings file.
void CFSample::Record(win::RecordFields& r) {
    r.Field(ExposureMs);
    r.Field(HardwareWidth);
    r.Field(HardwareHeight);
    r.Field(RegionLeft);
    r.Field(RegionTop);
    r.Field(RegionRight);
    r.Field(RegionBottom);
    r.Field(BinX);
    r.Field(BinY);
    r.Field(FlipImage);
}

void CFSample::Init() {
    Register();
    ExposureMs = 500;
    HardwareWidth = HardwareHeight = 1024;
    RegionLeft = RegionTop = 0;
    RegionRight = RegionBottom = 1023;
    BinX = BinY = 1;
    FlipImage = 0;
    std::strcpy(Label, "none");
}

bool CFSample::LoadSetting() {
    // Init runs first, so a load registers the module and starts from the defaults.
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFSample::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFSample::Start() {
    return StartWorker([this] {
        // The run blocks until the test opens Gate, so the test decides when it ends; Runs counts
        // the runs that got past the gate.
        Gate.Wait();
        ++Runs;
    });
}

bool CFSample::ShowProperties() {
    CFunction::ShowProperties();
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Hardware")
            .Add(ui::Property::Int("Width", HardwareWidth, "Camera hardware's width"))
            .Add(ui::Property::Bool("FlipImage", FlipImage, "Whether flip image up"))
            .Add(ui::Property::Text("Label", Label, "label")));
    return true;
}

bool CFSample::ApplyProperties() {
    // Row indices follow the order in which ShowProperties adds the items: Width, FlipImage,
    // Label.
    HardwareWidth = Context.PropertyGrid.GetInt(1, 0);
    FlipImage = Context.PropertyGrid.GetBool(1, 1) ? 1 : 0;
    Context.PropertyGrid.GetText(1, 2, Label, sizeof Label);
    ++Applied;
    return true;
}

TemporaryHome::TemporaryHome() {
    // A parameterised test's name holds '/', which would nest the folder in one left behind.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');
    path_ = std::filesystem::temp_directory_path() / ("t4home_" + std::to_string(::getpid()) + "_" + test);
    // A folder left by an earlier run of the same test is removed before use.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    win::SetProgramFolder(path_.string(), nullptr);
}

TemporaryHome::~TemporaryHome() {
    std::filesystem::remove_all(path_);
}
