#pragma once

#include <memory>
#include <vector>

#include "platform/com/Types.h"

// The COM server that lives inside the host: the class objects it registered, and whether its own COM
// initialisation succeeded.
struct CMarlCCDExeModule {
    bool comInitialized = false;
    std::vector<DWORD> cookies;  // one per registered class
};

// The plug-in: started by the host after its version check, run, and ended at the host's shutdown.
class CMarlCCDPlugIn {
public:
    static CMarlCCDPlugIn& Instance();
    virtual ~CMarlCCDPlugIn();

    // The host's start-up: the version check, then Start.
    void Startup();
    virtual void Start();
    virtual void Run();
    virtual void RequestClose() {}
    virtual void PrepareClose() {}
    virtual void Cleanup() {}
    virtual void End();

private:
    std::unique_ptr<CMarlCCDExeModule> module;
    bool registered = false;
};
