#pragma once

// Identifiers of the MarlCCD type library and classes, for the server and its clients.

#include "platform/com/Guid.h"

// 64-bit build.
inline constexpr GUID LIBID_MarlCCDLib = com::guid("{68F5D35F-970A-4AC9-9D9F-7FC7B0DB9BFD}");
inline constexpr CLSID CLSID_GatanCamera = com::guid("{E52868EE-239A-427A-839C-03B444414F40}");
inline constexpr CLSID CLSID_K2Camera = com::guid("{6EE0F05D-A9F2-4D79-BC92-EE55CFA9A1D8}");
inline constexpr GUID APPID_MarlCCD = com::guid("{A9243C66-1209-4B3F-8E07-F7FF47406251}");

inline constexpr char16_t kProgIdGatanCamera[] = u"MarlCCD.GatanCamera";
inline constexpr char16_t kProgIdK2Camera[] = u"MarlCCD.K2Camera";

// 32-bit build, with the older GatanCamera interface.
namespace MarlCCD32 {
inline constexpr GUID LIBID_MarlCCDLib = com::guid("{FD4A64F9-2A28-4FCD-9A62-C3A2B5B4B549}");
inline constexpr CLSID CLSID_GatanCamera = com::guid("{3ABE797D-ADA8-4BF0-9682-A7C2DBFDBC81}");
}  // namespace MarlCCD32
