#pragma once

// The camera host's plug-in interface as a small C ABI. The host hands the plug-in one table at link
// time; the plug-in finds every host function through it by the function's full prototype text. Each
// host function ends with an error out-parameter and never throws; host objects are reference-counted
// handles that the plug-in releases through the table.

#include <cstdint>

extern "C" {

// A host object: a camera, acquisition parameters, an acquisition, an image source, an image, a tag
// group or a script class. Null stands for "none".
typedef struct DmObject_* DmObject;

// Filled by a host function that fails; untouched by one that succeeds.
struct DmError {
    std::int32_t failed;
    char text[500];
};
static_assert(sizeof(DmError) == 504);

typedef void (*DmFunction)(void);

struct DmHostTable {
    std::uint32_t size;         // sizeof(DmHostTable)
    std::uint32_t hostVersion;  // major in the top byte, then minor, then patch; 0 when the host has none
    // The function with exactly this prototype text, or null.
    DmFunction (*Lookup)(const char* prototype);
    // Shows an error to the user, as the host shows errors of plug-ins.
    void (*ReportError)(const char* text);
    void (*AddRef)(DmObject object);
    void (*Release)(DmObject object);
};

// Element types of image data.
enum DmDataType : std::int32_t { kDmFloat32 = 2, kDmUInt8 = 6 };

// The locked data of an image: rows of `width` elements, `height` rows (1 for a missing dimension).
struct DmImageData {
    void* data;
    std::int32_t type;
    std::int32_t reserved;
    std::int64_t width;
    std::int64_t height;
};
static_assert(sizeof(DmImageData) == 32);

// The plug-in's entry points that the host calls, by name.
typedef std::int32_t (*DmGetVersionEntry)(void);
typedef void (*DmLinkEntry)(const DmHostTable* host);
typedef void (*DmLifecycleEntry)(void);
}

// The version of the plug-in interface that DMPlugIn_GetVersion returns.
inline constexpr std::int32_t kDmPlugInInterfaceVersion = 2;

constexpr std::uint32_t DmVersion(std::uint32_t major, std::uint32_t minor, std::uint32_t patch) {
    return major << 24 | minor << 16 | patch << 8;
}
