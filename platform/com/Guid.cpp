/*
 * Formats a GUID as braced upper-case text, and builds the system's text conversions on that
 * formatting and on parseGuid.
 */
#include "platform/com/Guid.h"

#include <cstdio>

#include "platform/com/Bstr.h"

namespace com {

std::string toString(const GUID& g) {
    // Holds 38 characters of braced text plus the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}

}  // namespace com

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) {
    const std::string s = com::toString(guid);
    // Returns 0 unless the buffer has room for all 39 units. On success the count it returns
    // includes the terminator.
    if (!text || capacity < static_cast<int>(s.size()) + 1) return 0;
    for (std::size_t i = 0; i < s.size(); ++i) text[i] = static_cast<OLECHAR>(s[i]);
    text[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!text || !clsid) return E_INVALIDARG;
    const auto parsed = com::parseGuid(com::toUtf8(text));
    if (!parsed) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}
