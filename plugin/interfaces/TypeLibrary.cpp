/*
 * Holds the facts of the MarlCCD type library as constant tables, one set per build, and turns a
 * set into the registry keys that registering the library writes. TypeLibrary64 and TypeLibrary32
 * hand out references to the two file-static objects, and MemberHelpString and TypeLibraryScript
 * each take one of them. MemberHelpString tells the builds apart by address, so it recognises the
 * 64-bit library only through the very reference that TypeLibrary64 returns, not through a copy.
 */
#include "plugin/interfaces/TypeLibrary.h"

#include <cstdio>
#include <cstring>

#include "plugin/interfaces/MarlCCDLib.h"

namespace marlccd {

namespace {

// The automation marshaller's proxy-stub class, which dual interfaces name.
constexpr char kOleAutomationProxy[] = "{00020424-0000-0000-C000-000000000046}";

// Each coclass names its default interface by name, and that name matches an entry of
// kInterfaces64.
constexpr CoclassFacts kCoclasses64[] = {
    {"GatanCamera", "GatanCamera Class", CLSID_GatanCamera, "IGatanCamera"},
    {"K2Camera", "K2Camera Class", CLSID_K2Camera, "IK2Camera"},
};
// These IIDs are written out again rather than taken from the interface headers, so they must
// equal the GUIDs given to T4_COM_DUAL_INTERFACE. The member counts list each get and put
// separately: 14 geometry entries plus 17 of its own give IGatanCamera 31, and IK2Camera has 14.
constexpr InterfaceFacts kInterfaces64[] = {
    {"IGatanCamera", "IGatanCamera Interface", com::guid("9A3A8438-F0E6-4EC0-A24D-0AC7369905C6"), false, 31},
    {"IK2Camera", "IK2Camera Interface", com::guid("22C0E60B-C832-4915-A164-65E0BED51170"), false, 14},
};
constexpr CoclassFacts kCoclasses32[] = {
    {"GatanCamera", "GatanCamera Class", MarlCCD32::CLSID_GatanCamera, "IGatanCamera"},
};
// Only this older interface is marked extensible; its 22 members are the 14 geometry entries plus
// 8 of its own.
constexpr InterfaceFacts kInterfaces32[] = {
    {"IGatanCamera", "IGatanCamera Interface", com::guid("DBB33D5E-FA8C-40C8-AF73-EB218BA2BF94"), true, 22},
};

// The fields are positional, in TypeLibraryFacts order: name, LIBID, major 1, minor 0, locale
// 1033, help string, platform key, imports, then the two spans.
const TypeLibraryFacts kLibrary64 = {
    "MarlCCDLib", LIBID_MarlCCDLib, 1, 0, 1033, "MarlCCD 1.0 Type Library", "win64", "stdole2.tlb",
    kCoclasses64, kInterfaces64};
const TypeLibraryFacts kLibrary32 = {"MARLCCDLib",
                                     MarlCCD32::LIBID_MarlCCDLib,
                                     1,
                                     0,
                                     1033,
                                     "MarlCCD 1.0 Type Library",
                                     "win32",
                                     "stdole2.tlb",
                                     kCoclasses32,
                                     kInterfaces32};

}  // namespace

// The reference returned must be passed on as is, because MemberHelpString compares addresses.
const TypeLibraryFacts& TypeLibrary64() {
    return kLibrary64;
}

const TypeLibraryFacts& TypeLibrary32() {
    return kLibrary32;
}

// For example, ("ImageBottom", true) gives "property ImageBot" for the 64-bit library but
// "property ImageBottom" for the 32-bit one.
std::string MemberHelpString(const TypeLibraryFacts& library, const char* member, bool property) {
    const bool shortened = &library == &kLibrary64 && std::strcmp(member, "ImageBottom") == 0;
    return std::string(property ? "property " : "method ") + (shortened ? "ImageBot" : member);
}

std::vector<com::ScriptKey> TypeLibraryScript(const TypeLibraryFacts& library) {
    using com::ScriptKey;
    // The version is formatted in hex, so major 1 and minor 0 give "1.0". At most "ffff.ffff" plus
    // the terminator, it fits in 16 bytes.
    char version[16];
    std::snprintf(version, sizeof version, "%x.%x", library.major, library.minor);
    char locale[16];
    // Locale 1033 becomes the key "409".
    std::snprintf(locale, sizeof locale, "%x", library.locale);
    // Each interface gets an Interface\{IID} key that points at the automation marshaller and back
    // to this library with the same version string.
    std::vector<ScriptKey> interfaces;
    for (const auto& itf : library.interfaces) {
        interfaces.push_back(ScriptKey(com::toString(itf.iid))
                                 .withValue(itf.name)
                                 .withKeys({
                                     ScriptKey("ProxyStubClsid32").withValue(kOleAutomationProxy),
                                     ScriptKey("TypeLib")
                                         .withValue(com::toString(library.libid))
                                         .withNamedValue("Version", version),
                                 }));
    }
    return {
        ScriptKey("TypeLib").noRemove().withKeys({
            ScriptKey(com::toString(library.libid))
                .withKeys(
                    {ScriptKey(version)
                         .withValue(library.helpString)
                         .withKeys({
                             ScriptKey(locale).withKeys({ScriptKey(library.target).withValue("%MODULE%")}),
                             ScriptKey("FLAGS").withValue("0"),
                             ScriptKey("HELPDIR").withValue("%HELPDIR%"),
                         })}),
        }),
        ScriptKey("Interface").noRemove().withKeys(std::move(interfaces)),
    };
}

}  // namespace marlccd
