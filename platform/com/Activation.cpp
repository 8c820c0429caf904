// Activation: finding a class object in this process, in a module named by the registry, or in
// the local server of another process.

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/com/Apartment.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ClassTable.h"
#include "platform/com/ProxyManager.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"

namespace com {

namespace {

// Stands for the class object of another process: each CreateInstance connects one new object.
class ClassFactoryProxy final : public ClassObject {
public:
    explicit ClassFactoryProxy(const CLSID& clsid) : clsid_(clsid) {}

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;  // no aggregate spans two processes
        return connectObject(clsid_, riid, object);
    }

private:
    ~ClassFactoryProxy() override = default;

    CLSID clsid_;
};

// Modules loaded for in-process activation stay loaded: objects of theirs may still live.
DllGetClassObjectFunction loadModule(const std::string& path) {
    static std::mutex lock;
    static auto* loaded = new std::map<std::string, DllGetClassObjectFunction>;
    std::lock_guard guard(lock);
    if (const auto found = loaded->find(path); found != loaded->end()) return found->second;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto entry = reinterpret_cast<DllGetClassObjectFunction>(dlsym(module, "DllGetClassObject"));
    (*loaded)[path] = entry;
    return entry;
}

HRESULT inProcessClassObject(REFCLSID rclsid, REFIID riid, void** object) {
    const auto path = registry::value("CLSID\\" + toString(rclsid) + "\\InprocServer32");
    if (!path || path->empty()) return REGDB_E_CLASSNOTREG;
    const DllGetClassObjectFunction entry = loadModule(*path);
    if (!entry) return CO_E_DLLNOTFOUND;
    try {
        return entry(rclsid, riid, object);
    } catch (...) {
        return CO_E_ERRORINDLL;
    }
}

}  // namespace

}  // namespace com

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsctx, void*, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!com::threadInitialized()) return CO_E_NOTINITIALIZED;
    if (IUnknown* registered = com::findRegisteredClass(rclsid)) {
        const HRESULT hr = registered->QueryInterface(riid, object);
        registered->Release();
        return hr;
    }
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (clsctx & CLSCTX_INPROC_SERVER) {
        hr = com::inProcessClassObject(rclsid, riid, object);
        if (SUCCEEDED(hr)) return hr;
    }
    if (clsctx & CLSCTX_LOCAL_SERVER) {
        // A failed in-process activation falls through to the local server, as the contexts are
        // tried in order.
        if (!com::localServerRunning(rclsid)) return REGDB_E_CLASSNOTREG;
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
        *object = new com::ClassFactoryProxy(rclsid);
        return S_OK;
    }
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(rclsid, clsctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    const auto text = com::registry::value(com::toUtf8(progId) + "\\CLSID");
    const auto parsed = text ? com::parseGuid(*text) : std::nullopt;
    if (!parsed) return CO_E_CLASSSTRING;
    *clsid = *parsed;
    return S_OK;
}

HRESULT OleRun(IUnknown* object) {
    return object ? S_OK : E_INVALIDARG;
}
