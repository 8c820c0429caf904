/*
 * Answers IDispatch calls from an interface's member table, and keeps the process-wide map from
 * IID to interface record. GetIDsOfNames finds a name by a case-blind search of the table. Invoke
 * picks the table entry by DISPID and dispatch flags, and that entry's invoke function converts
 * the arguments, with coerce for numbers, before it calls the member. Records are added under a
 * lock and found again by IID through findInterface.
 */
#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "platform/com/Interface.h"

namespace com {

namespace {

// Matches a UTF-16 name against a table's narrow name, ignoring case. Both must end together, so
// "Gain" matches "gain" but not "gains".
bool sameLetters(std::u16string_view a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        const auto x = a[i] < 128 ? std::tolower(static_cast<int>(a[i])) : a[i];
        if (x != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return i == a.size() && b[i] == 0;
}

// Follows one level of VT_BYREF. A null reference, text or any other type gives no number, which
// coerce reports as DISP_E_TYPEMISMATCH.
std::optional<double> numberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_UI1:
            return v.bVal;
        case VT_I2:
            return v.iVal;
        case VT_I4:
            return v.lVal;
        case VT_R4:
            return v.fltVal;
        case VT_R8:
            return v.dblVal;
        case VT_BYREF | VT_UI1:
            return v.pbVal ? std::optional<double>(*v.pbVal) : std::nullopt;
        case VT_BYREF | VT_I2:
            return v.piVal ? std::optional<double>(*v.piVal) : std::nullopt;
        case VT_BYREF | VT_I4:
            return v.plVal ? std::optional<double>(*v.plVal) : std::nullopt;
        case VT_BYREF | VT_R4:
            return v.pfltVal ? std::optional<double>(*v.pfltVal) : std::nullopt;
        case VT_BYREF | VT_R8:
            return v.pdblVal ? std::optional<double>(*v.pdblVal) : std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

template <class T>
HRESULT coerce(VARIANT* arg, T& out) {
    const auto number = numberOf(*referenced(arg));
    if (!number) return DISP_E_TYPEMISMATCH;
    if constexpr (std::is_integral_v<T>) {
        const double rounded = std::nearbyint(*number);  // to even, as the system's conversions do
        // The range test is negated so that a NaN also fails, because every comparison with a NaN
        // is false. For example, 40000.0 for a SHORT, or NaN for a LONG, gives DISP_E_OVERFLOW.
        if (!(rounded >= std::numeric_limits<T>::min() && rounded <= std::numeric_limits<T>::max())) {
            return DISP_E_OVERFLOW;
        }
        out = static_cast<T>(rounded);
    } else {
        out = static_cast<T>(*number);
    }
    return S_OK;
}
template HRESULT coerce<SHORT>(VARIANT*, SHORT&);
template HRESULT coerce<LONG>(VARIANT*, LONG&);
template HRESULT coerce<FLOAT>(VARIANT*, FLOAT&);
template HRESULT coerce<DOUBLE>(VARIANT*, DOUBLE&);

void writeCallHeader(Writer& out, const IID& iid, DISPID dispid, Kind kind) {
    out.value(kOpCall);
    out.guid(iid);
    out.value(dispid);
    out.value(static_cast<WORD>(kind));
}

const MemberInfo* findMember(std::span<const MemberInfo> members, DISPID id, Kind kind) {
    for (const auto& m : members) {
        if (m.dispid == id && m.kind == kind) return &m;
    }
    return nullptr;
}

// Only names[0], the member name, is looked up, and the first table entry whose name matches wins.
// Any further names get DISPID_UNKNOWN, and the call then returns DISP_E_UNKNOWNNAME even when the
// member was found.
HRESULT idsOfNames(std::span<const MemberInfo> members, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    ids[0] = DISPID_UNKNOWN;
    if (names[0]) {
        const std::u16string_view name(names[0]);
        for (const auto& m : members) {
            if (sameLetters(name, m.name)) {
                ids[0] = m.dispid;
                break;
            }
        }
    }
    if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    // The tables hold no parameter names.
    for (UINT i = 1; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT invokeMember(std::span<const MemberInfo> members, void* itf, DISPID id, WORD flags,
                     DISPPARAMS* params, VARIANT* result, UINT* argError) {
    if (!params) return E_INVALIDARG;
    const MemberInfo* member = nullptr;
    // A put may carry its value as the single named argument DISPID_PROPERTYPUT. Any other named
    // argument is refused only once a put member exists, so an unknown DISPID still reports
    // DISP_E_MEMBERNOTFOUND.
    if (flags & DISPATCH_PROPERTYPUT) {
        member = findMember(members, id, Kind::put);
        const bool namedValue = params->cNamedArgs == 1 && params->rgdispidNamedArgs &&
                                params->rgdispidNamedArgs[0] == DISPID_PROPERTYPUT;
        if (member && params->cNamedArgs > 0 && !namedValue) return DISP_E_NONAMEDARGS;
    } else {
        if (params->cNamedArgs > 0) return DISP_E_NONAMEDARGS;
        // When DISPATCH_METHOD and DISPATCH_PROPERTYGET are both set, the method entry is
        // preferred, and the get entry is tried only if no method has this DISPID.
        if (flags & DISPATCH_METHOD) member = findMember(members, id, Kind::method);
        if (!member && (flags & DISPATCH_PROPERTYGET)) member = findMember(members, id, Kind::get);
    }
    if (!member) return DISP_E_MEMBERNOTFOUND;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;
    try {
        return member->invoke(itf, params, result, argError);
    } catch (...) {
        return E_UNEXPECTED;  // nothing thrown inside a member crosses the COM boundary
    }
}

namespace {

struct InterfaceTable {
    std::mutex lock;
    std::map<IID, InterfaceRecord> records;
};

InterfaceTable& interfaceTable() {
    static auto* table = new InterfaceTable;  // used from static initialisers of every module
    return *table;
}

}  // namespace

bool registerInterface(const InterfaceRecord& record) {
    auto& table = interfaceTable();
    std::lock_guard guard(table.lock);
    // emplace leaves an existing record in place, so the first registration of an IID wins. The
    // result is always true so that the call can initialise a constant.
    table.records.emplace(record.iid, record);
    return true;
}

const InterfaceRecord* findInterface(const IID& iid) {
    auto& table = interfaceTable();
    std::lock_guard guard(table.lock);
    const auto found = table.records.find(iid);
    // The pointer stays valid after the lock is released, because map nodes do not move on later
    // inserts and no record is ever erased.
    return found == table.records.end() ? nullptr : &found->second;
}

}  // namespace com
