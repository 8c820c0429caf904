// The acquisition core's context wired to the virtual microscope's TEM and camera servers, which run in the
// test's process on ephemeral ports. Header only: included by the tests that link the simulators.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "sim/camsim/VirtualInstrument.h"
#include "sim/vmic/TemRequest.h"
#include "support/PatientLimits.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

struct VirtualRig {
    explicit VirtualRig(const vmic::CameraServerOptions& options = {}, const vmic::Config& config = {})
        : instrument(config, options) {
        context.Log = &log;
        context.Camera = &camera;
        context.Tem = &tem;
        GivePatientLimits(camera);
        tem.ReceiveTimeout = kPatientReply;
        instrument.attach(camera, tem);
    }

    // A TEM request applied straight to the microscope, so it does not appear in the server's request log.
    void SetMicroscope(TemCommand command, double value) {
        TemMessage message;
        message.command = command;
        message.value1 = value;
        instrument.microscope().handle(message);
    }

    // Runs the flat-field calibration with the stage over the grid's empty area, where bright exposures show
    // only the beam, gain and dark, then puts the stage back; false when the calibration did not run to its
    // end. The stage moves go straight to the microscope, past the server's request log.
    // Gives the hole search the virtual grid's true hole lattice in TV pixels and builds a mesh of it.
    void BuildHoleMesh(CFFindHole& holes, int32_t meshX, int32_t meshY) {
        const auto [alongX, alongY] = instrument.microscope().holeLatticeTvPixels();
        holes.XVector[0] = static_cast<int32_t>(std::lround(alongX.x));
        holes.XVector[1] = static_cast<int32_t>(std::lround(alongX.y));
        holes.YVector[0] = static_cast<int32_t>(std::lround(alongY.x));
        holes.YVector[1] = static_cast<int32_t>(std::lround(alongY.y));
        holes.MeshX = meshX;
        holes.MeshY = meshY;
        holes.BuildMesh();
    }

    bool CalibrateFlatFieldOverEmptyArea(CFFlatField& flatField) {
        vmic::Microscope& microscope = instrument.microscope();
        const double x = microscope.handle(vmic::TemRequest(TEM_GET_STAGE_X)).value1;
        const double y = microscope.handle(vmic::TemRequest(TEM_GET_STAGE_Y)).value1;
        const vmic::Config& config = microscope.config();
        microscope.handle(vmic::TemRequest(TEM_SET_STAGE_XY, config.emptyAreaX, config.emptyAreaY));
        const bool calibrated = flatField.StartCalibration() && flatField.DoneEvent.Wait(300000);
        microscope.handle(vmic::TemRequest(TEM_SET_STAGE_XY, x, y));
        return calibrated;
    }

    std::vector<int32_t> TemCommandsReceived() {
        std::vector<int32_t> commands;
        for (const auto& entry : instrument.microscope().requests().entries()) {
            commands.push_back(std::get<TemMessage>(entry.request).command);
        }
        return commands;
    }

    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CCameraClient camera;
    CTemClient tem;
    vmic::VirtualInstrument instrument;
};

// Starts a module and waits for the end of its run; false when it refused or did not end in time.
inline bool RunToEnd(CFunction& module) {
    return module.Start() && module.DoneEvent.Wait(kPatientRunMs);
}
