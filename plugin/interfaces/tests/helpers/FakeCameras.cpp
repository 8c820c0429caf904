/*
 * Fake camera objects that report every call as one line on standard output and answer with fixed,
 * recognisable values. Acquisitions fill the caller's single-precision array with value * 1000 +
 * index. The value is mostly the member's own DISPID, so a test can tell which member filled the
 * array. The 64-bit Gatan fake and the K2 fake keep a viewing flag that StartView sets and
 * StopView clears. The K2 fake also counts down the frames of a stack, and the 32-bit fake creates
 * its arrays from its stored image bounds.
 */
#include "FakeCameras.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

// The static mutex keeps lines from concurrent calls whole. The newline and flush after each
// message let a process reading the output see every line as soon as it is written.
void fake::say(const char* format, ...) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

namespace {

using fake::say;

// Converts a BSTR's text to UTF-8 for logging.
std::string text(BSTR b) {
    return com::toUtf8(com::view(b));
}

// Reports width x height as the upper bounds plus one, taking the lower bounds as zero: bounds
// 0..511 and 0..255 give "512x256". Anything but a 2-D R4 array reports "no-array".
std::string shape(const VARIANT* image) {
    if (image->vt != (VT_ARRAY | VT_R4) || !image->parray || image->parray->cDims != 2) return "no-array";
    LONG w = 0, h = 0;
    SafeArrayGetUBound(image->parray, 1, &w);
    SafeArrayGetUBound(image->parray, 2, &h);
    return std::to_string(w + 1) + "x" + std::to_string(h + 1);
}

// Writes value * 1000 + index into every element of the caller's R4 array.
HRESULT fill(VARIANT* image, float value) {
    // Only the array's type and presence are checked. The element count comes from the array's
    // byte size, so arrays of any rank are filled whole. Example: with value 8, element 3 gets
    // 8003.
    if (image->vt != (VT_ARRAY | VT_R4) || !image->parray) return E_INVALIDARG;
    float* data = nullptr;
    SafeArrayAccessData(image->parray, reinterpret_cast<void**>(&data));
    const auto count = com::arrayDataBytes(image->parray) / sizeof(float);
    for (std::uint64_t i = 0; i < count; ++i) data[i] = value * 1000 + static_cast<float>(i);
    SafeArrayUnaccessData(image->parray);
    return S_OK;
}

// Logs the call with the array shape before filling, so the log line appears even when the fill is
// refused.
HRESULT acquireInto(const char* name, VARIANT* image, float value) {
    say("%s %s", name, shape(image).c_str());
    return fill(image, value);
}

// Same as acquireInto, with the file name added in quotes.
HRESULT doseFract(const char* name, VARIANT* sum, BSTR file, float value) {
    say("%s %s \"%s\"", name, shape(sum).c_str(), text(file).c_str());
    return fill(sum, value);
}

}  // namespace

// Fills with 8, the DISPID of AcquireRawImage; the acquisitions below likewise use their member's
// DISPID.
HRESULT FakeGatanCamera::AcquireRawImage(VARIANT* image) {
    return acquireInto("AcquireRawImage", image, 8);
}
// The result is the script's length plus 0.5, so a five-character script gives 5.5.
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
// Before StartView, or after StopView, the call logs no-view and fails with E_FAIL without
// touching the array.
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
// The processing argument doubles as the fill value: processing 2 puts 2000 + index into each
// element.
HRESULT FakeGatanCamera::Acquire(LONG processing, VARIANT* image) {
    say("Acquire %d %s", processing, shape(image).c_str());
    return fill(image, static_cast<float>(processing));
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

// Each K2 setter only logs its arguments and succeeds; no state is kept.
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
// Starts a stack of two frames for GetNextFrame to count down.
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
// Unlike FakeGatanCamera::GrabViewImage, this returns S_OK when no view is running. During a view
// it fills the array with 9, the DISPID of GrabView.
HRESULT FakeK2Camera::GrabView(VARIANT* image) {
    say("GrabView %s", shape(image).c_str());
    return viewing_ ? fill(image, 9) : S_OK;  // without a view nothing happens
}
HRESULT FakeK2Camera::StopView() {
    say("StopView");
    viewing_ = false;
    return S_OK;
}
// After AcquireStack, the first call gives done 0 and the second done 1, each with elapsed 0.25.
// Any further call only logs.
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

// A new array of the read area, filled with `value`, handed to the caller.
HRESULT FakeGatanCamera32::newImage(const char* member, float value, VARIANT* image) {
    say("%s", member);
    // Element counts are right minus left and bottom minus top, each starting at lower bound 0, so
    // left 0 and right 512 give 512 columns.
    const SAFEARRAYBOUND bounds[] = {{static_cast<ULONG>(ImageRight_ - ImageLeft_), 0},
                                     {static_cast<ULONG>(ImageBottom_ - ImageTop_), 0}};
    // VariantInit leaves the image VT_EMPTY, and vt is set only once the array exists. If
    // SafeArrayCreate fails, the caller therefore gets an empty variant with E_OUTOFMEMORY.
    VariantInit(image);
    image->parray = SafeArrayCreate(VT_R4, 2, bounds);
    if (!image->parray) return E_OUTOFMEMORY;
    image->vt = VT_ARRAY | VT_R4;
    return fill(image, value);
}
// The four 32-bit acquisitions differ only in log name and fill value, 8 to 11, which match their
// 32-bit DISPIDs.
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
// The 32-bit ExecuteScript returns a DOUBLE that is always 1023.9, unlike the 64-bit fake's
// length-based FLOAT.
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
