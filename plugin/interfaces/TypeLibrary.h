#pragma once

// The facts of MarlCCD's type library, kept as data beside the interface tables: what registration
// writes under TypeLib and Interface, and what a registry dump shows.

#include <span>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/RegistryScript.h"

namespace marlccd {

struct CoclassFacts {
    const char* name;
    const char* helpString;
    CLSID clsid;
    const char* defaultInterface;
};

struct InterfaceFacts {
    const char* name;
    const char* helpString;
    IID iid;
    bool extensible;
    int members;  // entries after IDispatch's
};

struct TypeLibraryFacts {
    const char* name;
    GUID libid;
    WORD major, minor;
    LCID locale;
    const char* helpString;
    const char* target;  // the platform key under the locale
    const char* imports;
    std::span<const CoclassFacts> coclasses;
    std::span<const InterfaceFacts> interfaces;
};

const TypeLibraryFacts& TypeLibrary64();
const TypeLibraryFacts& TypeLibrary32();

// A member's help string: "property Name" or "method Name" (the 64-bit ImageBottom says "ImageBot").
std::string MemberHelpString(const TypeLibraryFacts& library, const char* member, bool property);

// The keys a type library's registration writes: TypeLib\{LIBID}\1.0 with its locale, FLAGS and
// HELPDIR, and Interface\{IID} for each interface. "%MODULE%" is the module, "%HELPDIR%" its folder.
std::vector<com::ScriptKey> TypeLibraryScript(const TypeLibraryFacts& library);

}  // namespace marlccd
