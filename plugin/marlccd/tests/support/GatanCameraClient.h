#pragma once

// The fixture of a GatanCamera client: COM initialised for the test, a running camera host, and the
// camera created through its ProgID.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/interfaces/IGatanCamera.h"
#include "testsupport/RunningHost.h"

namespace marlccd_test {

// A caller's VT_R4 array of width x height, filled with 0x5A bytes.
struct CallerImage {
    CallerImage(ULONG width, ULONG height) {
        const SAFEARRAYBOUND bounds[] = {{width, 0}, {height, 0}};
        v->vt = VT_ARRAY | VT_R4;
        v->parray = SafeArrayCreate(VT_R4, 2, bounds);
        std::memset(v->parray->pvData, 0x5A, com::arrayDataBytes(v->parray));
    }
    std::vector<std::uint8_t> bytes() {
        const auto* data = static_cast<const std::uint8_t*>(v->parray->pvData);
        return {data, data + com::arrayDataBytes(v->parray)};
    }
    bool equals(const std::vector<std::uint8_t>& dump) { return !dump.empty() && bytes() == dump; }
    bool untouched() {
        const auto b = bytes();
        return std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0x5A; });
    }
    com::Variant v;
};

class GatanCameraClient : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override {
        if (gatan) gatan->Release();
        CoUninitialize();
    }
    void Start(std::vector<std::string> options = {}) {
        rig = std::make_unique<RunningHost>(std::move(options));
        ASSERT_EQ(rig->firstLine(), "ready");
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromProgID(kProgIdGatanCamera, &clsid), S_OK);
        ASSERT_EQ(
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IGatanCamera, reinterpret_cast<void**>(&gatan)),
            S_OK);
    }

    std::unique_ptr<RunningHost> rig;
    IGatanCamera* gatan = nullptr;
};

}  // namespace marlccd_test
