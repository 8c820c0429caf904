#pragma once

#include "platform/com/Unknown.h"

namespace com {

// The class object registered in this process for `clsid` (with a reference for the caller), or
// null.
IUnknown* findRegisteredClass(const CLSID& clsid);

// Disconnects the objects still connected to classes this thread registered and revoked, and joins
// their threads: COM ends on this thread. Run while the thread's apartment still takes calls.
void endRevokedClasses();

}  // namespace com
