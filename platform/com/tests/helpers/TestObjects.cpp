#include "TestObjects.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

std::atomic<int> Counter::alive{0};

LONG currentThreadTag() {
    return static_cast<LONG>(syscall(SYS_gettid));
}

HRESULT Counter::Add(LONG value, LONG* total) {
    total_ += value;
    *total = total_;
    return S_OK;
}

HRESULT Counter::get_Total(LONG* total) {
    *total = total_;
    return S_OK;
}

HRESULT Counter::put_Total(LONG total) {
    total_ = total;
    return S_OK;
}

HRESULT Counter::ProcessId(LONG* pid) {
    *pid = static_cast<LONG>(getpid());
    return S_OK;
}

HRESULT Counter::ThreadTag(LONG* tag) {
    *tag = currentThreadTag();
    return S_OK;
}

// Multiplies every element of an R4 array in place; anything else is refused.
HRESULT Counter::Scale(DOUBLE factor, VARIANT* image) {
    if (image->vt != (VT_ARRAY | VT_R4)) return E_INVALIDARG;
    float* data = nullptr;
    SafeArrayAccessData(image->parray, reinterpret_cast<void**>(&data));
    const auto count = com::arrayDataBytes(image->parray) / sizeof(float);
    for (std::uint64_t i = 0; i < count; ++i) data[i] = static_cast<float>(data[i] * factor);
    SafeArrayUnaccessData(image->parray);
    return S_OK;
}

// Gives the text's length in `length` and the text repeated `count` times; a negative count
// fails without writing anything.
HRESULT Counter::Describe(BSTR text, SHORT count, FLOAT* length, VARIANT* result) {
    if (count < 0) return E_INVALIDARG;
    *length = static_cast<FLOAT>(SysStringLen(text));
    std::u16string repeated;
    for (SHORT i = 0; i < count; ++i) repeated += com::view(text);
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(repeated.data(), static_cast<UINT>(repeated.size()));
    return S_OK;
}
