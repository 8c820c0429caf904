#include "FakeCameras.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// One line on standard output per call, so the test can see what arrived.
void say(const char* format, ...) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

std::string text(BSTR b) {
    return com::toUtf8(com::view(b));
}

std::string shape(const VARIANT* image) {
    if (image->vt != (VT_ARRAY | VT_R4) || !image->parray || image->parray->cDims != 2) return "no-array";
    LONG w = 0, h = 0;
    SafeArrayGetUBound(image->parray, 1, &w);
    SafeArrayGetUBound(image->parray, 2, &h);
    return std::to_string(w + 1) + "x" + std::to_string(h + 1);
}

// Writes value * 1000 + index into every element of the caller's R4 array.
HRESULT fill(VARIANT* image, float value) {
    if (image->vt != (VT_ARRAY | VT_R4) || !image->parray) return E_INVALIDARG;
    float* data = nullptr;
    SafeArrayAccessData(image->parray, reinterpret_cast<void**>(&data));
    const auto count = com::arrayDataBytes(image->parray) / sizeof(float);
    for (std::uint64_t i = 0; i < count; ++i) data[i] = value * 1000 + static_cast<float>(i);
    SafeArrayUnaccessData(image->parray);
    return S_OK;
}

template <class T>
HRESULT get(const char* name, T stored, T* out) {
    say("get_%s", name);
    *out = stored;
    return S_OK;
}

template <class T>
HRESULT put(const char* name, T value, T& stored) {
    say("put_%s %g", name, static_cast<double>(value));
    stored = value;
    return S_OK;
}

HRESULT acquireInto(const char* name, VARIANT* image, float value) {
    say("%s %s", name, shape(image).c_str());
    return fill(image, value);
}

HRESULT doseFract(const char* name, VARIANT* sum, BSTR file, float value) {
    say("%s %s \"%s\"", name, shape(sum).c_str(), text(file).c_str());
    return fill(sum, value);
}

}  // namespace

HRESULT FakeGatanCamera::get_ImageLeft(LONG* v) {
    return get("ImageLeft", geometry_[0], v);
}
HRESULT FakeGatanCamera::put_ImageLeft(LONG v) {
    return put("ImageLeft", v, geometry_[0]);
}
HRESULT FakeGatanCamera::get_ImageRight(LONG* v) {
    return get("ImageRight", geometry_[1], v);
}
HRESULT FakeGatanCamera::put_ImageRight(LONG v) {
    return put("ImageRight", v, geometry_[1]);
}
HRESULT FakeGatanCamera::get_ImageTop(LONG* v) {
    return get("ImageTop", geometry_[2], v);
}
HRESULT FakeGatanCamera::put_ImageTop(LONG v) {
    return put("ImageTop", v, geometry_[2]);
}
HRESULT FakeGatanCamera::get_ImageBottom(LONG* v) {
    return get("ImageBottom", geometry_[3], v);
}
HRESULT FakeGatanCamera::put_ImageBottom(LONG v) {
    return put("ImageBottom", v, geometry_[3]);
}
HRESULT FakeGatanCamera::get_BinningX(LONG* v) {
    return get("BinningX", geometry_[4], v);
}
HRESULT FakeGatanCamera::put_BinningX(LONG v) {
    return put("BinningX", v, geometry_[4]);
}
HRESULT FakeGatanCamera::get_BinningY(LONG* v) {
    return get("BinningY", geometry_[5], v);
}
HRESULT FakeGatanCamera::put_BinningY(LONG v) {
    return put("BinningY", v, geometry_[5]);
}
HRESULT FakeGatanCamera::get_Exposure(FLOAT* v) {
    return get("Exposure", exposure_, v);
}
HRESULT FakeGatanCamera::put_Exposure(FLOAT v) {
    return put("Exposure", v, exposure_);
}
HRESULT FakeGatanCamera::AcquireRawImage(VARIANT* image) {
    return acquireInto("AcquireRawImage", image, 8);
}
HRESULT FakeGatanCamera::get_SlitWidth(FLOAT* v) {
    return get("SlitWidth", slitWidth_, v);
}
HRESULT FakeGatanCamera::put_SlitWidth(FLOAT v) {
    return put("SlitWidth", v, slitWidth_);
}
HRESULT FakeGatanCamera::ExecuteScript(BSTR script, FLOAT* result) {
    say("ExecuteScript \"%s\"", text(script).c_str());
    *result = static_cast<FLOAT>(SysStringLen(script)) + 0.5f;
    return S_OK;
}
HRESULT FakeGatanCamera::CenterZLP(FLOAT* result) {
    say("CenterZLP");
    *result = 0;
    return S_OK;
}
HRESULT FakeGatanCamera::StartView(LONG processing) {
    say("StartView %d", processing);
    viewing_ = true;
    return S_OK;
}
HRESULT FakeGatanCamera::GrabViewImage(VARIANT* image) {
    if (!viewing_) {
        say("GrabViewImage no-view");
        return E_FAIL;
    }
    return acquireInto("GrabViewImage", image, 13);
}
HRESULT FakeGatanCamera::StopView() {
    say("StopView");
    viewing_ = false;
    return S_OK;
}
HRESULT FakeGatanCamera::AcquireCountingImage(VARIANT* image) {
    return acquireInto("AcquireCountingImage", image, 15);
}
HRESULT FakeGatanCamera::AcquireCentriodImage(VARIANT* image) {
    return acquireInto("AcquireCentriodImage", image, 16);
}
HRESULT FakeGatanCamera::Acquire(LONG processing, VARIANT* image) {
    say("Acquire %d %s", processing, shape(image).c_str());
    return fill(image, static_cast<float>(processing));
}
HRESULT FakeGatanCamera::get_FrameExposure(FLOAT* v) {
    return get("FrameExposure", frameExposure_, v);
}
HRESULT FakeGatanCamera::put_FrameExposure(FLOAT v) {
    return put("FrameExposure", v, frameExposure_);
}
HRESULT FakeGatanCamera::DoseFractCount(VARIANT* sum, BSTR file) {
    return doseFract("DoseFractCount", sum, file, 19);
}
HRESULT FakeGatanCamera::DoseFractCentroid(VARIANT* sum, BSTR file) {
    return doseFract("DoseFractCentroid", sum, file, 20);
}
HRESULT FakeGatanCamera::DoseFractCountAsync(VARIANT* sum, BSTR file) {
    return doseFract("DoseFractCountAsync", sum, file, 21);
}
HRESULT FakeGatanCamera::DoseFractCentroidAsync(VARIANT* sum, BSTR file) {
    return doseFract("DoseFractCentroidAsync", sum, file, 22);
}

HRESULT FakeK2Camera::SetReadMode(LONG v) {
    say("SetReadMode %d", v);
    return S_OK;
}
HRESULT FakeK2Camera::SetHWCorrections(LONG v) {
    say("SetHWCorrections %d", v);
    return S_OK;
}
HRESULT FakeK2Camera::SetSWCorrections(LONG v) {
    say("SetSWCorrections %d", v);
    return S_OK;
}
HRESULT FakeK2Camera::SetReadRect(LONG left, LONG right, LONG top, LONG bottom) {
    say("SetReadRect %d %d %d %d", left, right, top, bottom);
    return S_OK;
}
HRESULT FakeK2Camera::SetBinning(LONG x, LONG y) {
    say("SetBinning %d %d", x, y);
    return S_OK;
}
HRESULT FakeK2Camera::AcquireImage(FLOAT exposure, LONG* success) {
    say("AcquireImage %g", exposure);
    *success = 1;
    return S_OK;
}
HRESULT FakeK2Camera::AcquireStack(FLOAT total, FLOAT frame, LONG* success) {
    say("AcquireStack %g %g", total, frame);
    framesLeft_ = 2;
    *success = 1;
    return S_OK;
}
HRESULT FakeK2Camera::StartView(FLOAT exposure, LONG* success) {
    say("StartView %g", exposure);
    viewing_ = true;
    *success = 1;
    return S_OK;
}
HRESULT FakeK2Camera::GrabView(VARIANT* image) {
    say("GrabView %s", shape(image).c_str());
    return viewing_ ? fill(image, 9) : S_OK;  // without a view nothing happens
}
HRESULT FakeK2Camera::StopView() {
    say("StopView");
    viewing_ = false;
    return S_OK;
}
HRESULT FakeK2Camera::GetNextFrame(LONG* done, FLOAT* elapsed) {
    say("GetNextFrame");
    if (framesLeft_ == 0) return S_OK;  // no stack: neither output is written
    --framesLeft_;
    *done = framesLeft_ == 0 ? 1 : 0;
    *elapsed = 0.25f;
    return S_OK;
}
HRESULT FakeK2Camera::GetGainReference(LONG* success) {
    say("GetGainReference");
    *success = 1;
    return S_OK;
}
HRESULT FakeK2Camera::GetReadout(LONG* x, LONG* y) {
    say("GetReadout");
    *x = 3838;
    *y = 3710;
    return S_OK;
}
HRESULT FakeK2Camera::GetDefectLocations(LONG* count) {
    say("GetDefectLocations");
    *count = 3;
    return S_OK;
}

HRESULT FakeGatanCamera32::get_ImageLeft(SHORT* v) {
    return get("ImageLeft", geometry_[0], v);
}
HRESULT FakeGatanCamera32::put_ImageLeft(SHORT v) {
    return put("ImageLeft", v, geometry_[0]);
}
HRESULT FakeGatanCamera32::get_ImageRight(SHORT* v) {
    return get("ImageRight", geometry_[1], v);
}
HRESULT FakeGatanCamera32::put_ImageRight(SHORT v) {
    return put("ImageRight", v, geometry_[1]);
}
HRESULT FakeGatanCamera32::get_ImageTop(SHORT* v) {
    return get("ImageTop", geometry_[2], v);
}
HRESULT FakeGatanCamera32::put_ImageTop(SHORT v) {
    return put("ImageTop", v, geometry_[2]);
}
HRESULT FakeGatanCamera32::get_ImageBottom(SHORT* v) {
    return get("ImageBottom", geometry_[3], v);
}
HRESULT FakeGatanCamera32::put_ImageBottom(SHORT v) {
    return put("ImageBottom", v, geometry_[3]);
}
HRESULT FakeGatanCamera32::get_BinningX(SHORT* v) {
    return get("BinningX", geometry_[4], v);
}
HRESULT FakeGatanCamera32::put_BinningX(SHORT v) {
    return put("BinningX", v, geometry_[4]);
}
HRESULT FakeGatanCamera32::get_BinningY(SHORT* v) {
    return get("BinningY", geometry_[5], v);
}
HRESULT FakeGatanCamera32::put_BinningY(SHORT v) {
    return put("BinningY", v, geometry_[5]);
}
HRESULT FakeGatanCamera32::get_Exposure(FLOAT* v) {
    return get("Exposure", exposure_, v);
}
HRESULT FakeGatanCamera32::put_Exposure(FLOAT v) {
    return put("Exposure", v, exposure_);
}
HRESULT FakeGatanCamera32::get_SlitWidth(FLOAT* v) {
    return get("SlitWidth", slitWidth_, v);
}
HRESULT FakeGatanCamera32::put_SlitWidth(FLOAT v) {
    return put("SlitWidth", v, slitWidth_);
}

// A new array of the read area, filled with `value`, handed to the caller.
HRESULT FakeGatanCamera32::newImage(const char* member, float value, VARIANT* image) {
    say("%s", member);
    const SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(geometry_[1] - geometry_[0]), 0},
                                     {static_cast<ULONG>(geometry_[3] - geometry_[2]), 0}};
    VariantInit(image);
    image->parray = SafeArrayCreate(VT_R4, 2, bounds);
    if (!image->parray) return E_OUTOFMEMORY;
    image->vt = VT_ARRAY | VT_R4;
    return fill(image, value);
}
HRESULT FakeGatanCamera32::AcquireImage(VARIANT* image) {
    return newImage("AcquireImage", 8, image);
}
HRESULT FakeGatanCamera32::AcquireRawImage(VARIANT* image) {
    return newImage("AcquireRawImage", 9, image);
}
HRESULT FakeGatanCamera32::AcquireDarkImage(VARIANT* image) {
    return newImage("AcquireDarkImage", 10, image);
}
HRESULT FakeGatanCamera32::AcquireDarkSubtracted(VARIANT* image) {
    return newImage("AcquireDarkSubtracted", 11, image);
}
HRESULT FakeGatanCamera32::ExecuteScript(BSTR script, DOUBLE* result) {
    say("ExecuteScript \"%s\"", text(script).c_str());
    *result = 1023.9;
    return S_OK;
}
HRESULT FakeGatanCamera32::CenterZLP(FLOAT* result) {
    say("CenterZLP");
    *result = 0;
    return S_OK;
}
