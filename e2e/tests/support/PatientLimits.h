// How long the tests against the simulators and stand-ins wait. The system's reply limits are made for hung
// instruments; on a loaded machine a frame or an answer of the simulators may take longer than they allow,
// which is no fault of the code under test. The simulators answer every request, so these only bound a
// test that has failed. Header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "outside/declient/ClientLimits.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/ReplyLimits.h"
#include "testsupport/ChildProcess.h"

// A client's wait for a reply, and a test's wait for a module's run or a server's row.
inline constexpr std::chrono::minutes kPatientReply{4};
inline constexpr uint32_t kPatientRunMs = 240000;

// The camera client waits kPatientReply for every part of a reply.
inline void GivePatientLimits(CCameraClient& camera) {
    camera.TvReceiveTimeout = camera.EmFirstChunkMargin = camera.EmChunkTimeout = kPatientReply;
}

// The DE server's client library in this process waits kPatientReply for each call and each image.
inline void GiveDeClientPatientLimits() {
    SetDeClientLimits({kPatientReply, kPatientReply});
}

// The command line that runs talmera4 as a process with these arguments and its reply limits scaled
// (TALMERA4_TIMEOUT_SCALE) so that the shortest, the TV frame's, is kPatientReply.
inline std::vector<std::string> PatientTalmera4(const std::vector<std::string>& arguments) {
    static_assert(kPatientReply / kTvFrameLimit <= 100, "beyond the largest scale");
    std::vector<std::string> command = {
        "/usr/bin/env",
        std::string(kTimeoutScaleVariable) + "=" + std::to_string(kPatientReply / kTvFrameLimit),
        BuiltProgram("talmera4/app/talmera4")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}
