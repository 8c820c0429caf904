#pragma once

#include "platform/com/Unknown.h"

namespace com {

// Connects to the local server of `clsid`, has it create an object and returns the proxy of
// `riid`. REGDB_E_CLASSNOTREG when no process serves the class.
// Whether a process serves `clsid` as a local server now.
bool localServerRunning(const CLSID& clsid);

HRESULT connectObject(const CLSID& clsid, REFIID riid, void** object);

}  // namespace com
