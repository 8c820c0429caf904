#pragma once

#include "platform/com/Unknown.h"

namespace com {

// The class object registered in this process for `clsid` (with a reference for the caller), or
// null.
IUnknown* findRegisteredClass(const CLSID& clsid);

}  // namespace com
