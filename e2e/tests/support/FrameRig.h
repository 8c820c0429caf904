// The operator program's main frame on the virtual microscope in the test's process. Header only: included by
// the tests that link the simulators.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/camsim/VirtualInstrument.h"
#include "sim/vmic/TemRequest.h"
#include "support/PatientLimits.h"
#include "talmera4/console/FrameActions.h"
#include "talmera4/console/MainFrame.h"
#include "talmera4/console/Talmera4App.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"

inline InstrumentPorts PortsOf(const vmic::VirtualInstrument& instrument) {
    return {instrument.temCommandPort(), instrument.temQueryPort(), instrument.emPort(), instrument.tvPort()};
}

// The program's main frame, created on the virtual microscope's servers in a folder of its own, its clients
// with long reply limits, with the actions a person performs and the save module writing float images into
// that folder.
class FrameRig : public testing::Test {
public:
    explicit FrameRig(const vmic::CameraServerOptions& options = {}, const vmic::Config& config = {})
        : instrument(config, options) {
        frame = std::make_unique<CMainFrame>(app, false, PortsOf(instrument));
        GivePatientLimits(frame->Camera);
        frame->Tem.ReceiveTimeout = kPatientReply;
        frame->OnCreate();
        frame->OnInitialUpdate();
        actions = std::make_unique<FrameActions>(*frame, [] {});
        {
            std::lock_guard lock(frame->SaveImage.SettingsLock);
            std::strcpy(frame->SaveImage.Folder, home.Path().c_str());
            frame->SaveImage.Format = CFSaveImage::FormatFloat;
            frame->SaveImage.Enable = 0;  // no CTF-find server runs here to be told of the images
        }
        firstFilm = frame->SaveImage.FilmNumber;
        instrument.microscope().requests().clear();
    }
    ~FrameRig() override {
        actions.reset();
        frame.reset();
    }

    void SetMicroscope(TemCommand command, double value) {
        instrument.microscope().handle(vmic::TemRequest(command, value));
    }
    void SetLowDoseMode(int32_t mode) {
        TemMessage message;
        message.command = TEM_SET_LOW_DOSE_MODE;
        message.mode = mode;
        instrument.microscope().handle(message);
    }
    std::vector<TemMessage> TemRequests() {
        std::vector<TemMessage> sent;
        for (const auto& entry : instrument.microscope().requests().entries()) {
            if (const auto* message = std::get_if<TemMessage>(&entry.request)) sent.push_back(*message);
        }
        return sent;
    }
    void Press(int id) {
        std::string error;
        EXPECT_TRUE(actions->Press(std::to_string(id), &error)) << id << ": " << error;
    }
    // Serves the user-interface thread until the condition holds; false when the test's wait bound passed
    // first (a test cannot sleep in WaitUntil here: the thread that must serve is its own).
    bool ServeUntil(const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + kWaitBound;
        frame->ServeUntil([&] { return condition() || std::chrono::steady_clock::now() >= end; });
        return condition();
    }
    void WaitIdle() {
        std::string error;
        ASSERT_TRUE(actions->Wait("idle", &error)) << error;
    }
    std::vector<std::string> Rows(const COutputList& list, int from = 0) const {
        std::vector<std::string> rows;
        for (int i = from; i < list.Model.GetCount(); ++i) rows.push_back(list.Model.GetRow(i)->text);
        return rows;
    }
    // The image file saved in the test's order (0: the first), as floats.
    std::vector<float> Saved(int order, int32_t* nx, int32_t* ny) const {
        std::vector<float> pixels;
        EXPECT_TRUE(ReadMrc(frame->SaveImage.ImagePath(firstFilm + order), nx, ny, &pixels)) << order;
        return pixels;
    }
    std::vector<float> CurrentImage() const {
        const EmImageReader image = ReadEmImage(frame->Context);
        return image ? std::vector<float>(image.Pixels(), image.Pixels() + size_t(image.Nx()) * image.Ny())
                     : std::vector<float>();
    }

    TemporaryHome home;
    vmic::VirtualInstrument instrument;
    CTalmera4App app{home.Path() / "Talmera4.ini"};
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<FrameActions> actions;
    int32_t firstFilm = 0;
};
