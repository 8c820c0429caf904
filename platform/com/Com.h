#pragma once

// Everything of our COM that servers and clients use.

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/Interface.h"
#include "platform/com/Registry.h"
#include "platform/com/RegistryScript.h"
#include "platform/com/Runtime.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Types.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"
