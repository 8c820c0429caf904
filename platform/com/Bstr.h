#pragma once

#include <string>
#include <string_view>

#include "platform/com/Types.h"

// A BSTR points at UTF-16 text that follows a 32-bit byte length and ends with a NUL;
// embedded NULs are part of the text. A null BSTR is the empty string.
using BSTR = OLECHAR*;

BSTR SysAllocString(LPCOLESTR text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);  // text may be null: zeroed
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

namespace com {

std::string toUtf8(std::u16string_view text);
std::u16string toUtf16(std::string_view text);
inline std::u16string_view view(BSTR text) {
    return {text ? text : u"", SysStringLen(text)};
}

// Owns one BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text)
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(Bstr&& other) noexcept : text_(other.release()) {}
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }

    BSTR get() const { return text_; }
    BSTR release() {
        BSTR t = text_;
        text_ = nullptr;
        return t;
    }
    void reset(BSTR text = nullptr) {
        SysFreeString(text_);
        text_ = text;
    }

private:
    BSTR text_ = nullptr;
};

}  // namespace com
