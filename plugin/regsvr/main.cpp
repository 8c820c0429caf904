// marlccd-regsvr: registers or unregisters a COM module, as regsvr32 does: loads it and calls its
// DllRegisterServer, DllUnregisterServer or DllInstall.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/Bstr.h"
#include "platform/com/Types.h"

namespace {

// The usage, on standard output with success when asked for (--help), else on standard error with 2.
int usage(bool asked = false) {
    // Help goes to stdout with code 0; any misuse goes to stderr with code 2.
    std::fprintf(
        asked ? stdout : stderr,
        "usage: marlccd-regsvr [/u] [/i[:CMDLINE]] MODULE\n"
        "  registers MODULE (DllRegisterServer); /u unregisters (DllUnregisterServer);\n"
        "  /i calls DllInstall with CMDLINE (\"user\": for this user only), with /u to uninstall.\n");
    return asked ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool uninstall = false, install = false;
    std::string commandLine, module;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A help flag wins wherever it appears, even after other arguments.
        if (a == "--help" || a == "-h" || a == "/?") return usage(true);
        if (a == "/u" || a == "-u") {
            uninstall = true;
        } else if (a == "/i" || a == "-i") {
            install = true;
        } else if (a.rfind("/i:", 0) == 0 || a.rfind("-i:", 0) == 0) {
            install = true;
            commandLine = a.substr(3);
        } else if (module.empty() && !a.empty() && a[0] != '-') {
            module = a;
        } else {
            return usage();
        }
    }
    if (module.empty()) return usage();
    // RTLD_NOW resolves every symbol at load time, so a module with unresolved dependencies fails
    // here rather than in mid-call.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "marlccd-regsvr: cannot load %s: %s\n", module.c_str(), dlerror());
        return 1;
    }
    // E_FAIL remains when the entry point is missing, so a module that lacks it is reported as a
    // failure.
    HRESULT hr = E_FAIL;
    const char* entry = install ? "DllInstall" : uninstall ? "DllUnregisterServer" : "DllRegisterServer";
    if (install) {
        const auto function = reinterpret_cast<HRESULT (*)(BOOL, LPCOLESTR)>(dlsym(handle, entry));
        const std::u16string text = com::toUtf16(commandLine);
        // DllInstall gets 1 to install and 0 with /u; an empty command line is passed as null
        // rather than as an empty string.
        if (function) hr = function(uninstall ? 0 : 1, commandLine.empty() ? nullptr : text.c_str());
    } else if (const auto function = reinterpret_cast<HRESULT (*)()>(dlsym(handle, entry))) {
        hr = function();
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "marlccd-regsvr: %s of %s failed: 0x%08X\n", entry, module.c_str(),
                     static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s of %s succeeded.\n", entry, module.c_str());
    return 0;
}
