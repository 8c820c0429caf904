/*
 * Lists every host function the plug-in may call and turns each entry into a small descriptor type
 * in dm::fn. The list is an X-macro: each entry gives a C++ name, the exact prototype text that
 * the host's Lookup matches, the return type and the parameter types. T4_DM_DECLARE_FUNCTION
 * expands each entry into a struct that holds the name, the prototype text and a function-pointer
 * type whose last parameter is DmError*. Any other X can be applied to the same list, so each
 * function's text and signature are written only once.
 */
#pragma once

// The host functions the plug-in uses: each one's prototype text and its C signature, in one table
// that the host (which implements them) and the plug-in (which looks them up) share, so the two cannot
// disagree. Every signature ends with DmError*.
//   X(Name, "prototype text", ReturnType, ParameterTypes...)

#include "platform/dm/HostAbi.h"

// Each prototype string must equal the host's text character for character, including spaces such
// as "( )", because Lookup matches the whole text. Two entries may share one host name and differ
// only in their parameters. CM_CreateDefaultParameters and CM_CreateAcquisitionParameters both
// name the host's CM_CreateAcquisitionParameters. CM_AcquireImageInto is the three-argument
// CM_AcquireImage. The first argument must stay unique because it becomes a struct name. The C
// types, not the script words, fix each signature: script long is std::int32_t in most entries,
// but std::int64_t for ImageCreateOverData's sizes and TagGroupGetIndexedTagAsLongPoint's outputs.
#define T4_DM_HOST_FUNCTIONS(X)                                                                              \
    X(CM_GetCurrentCamera, "ScriptObject CM_GetCurrentCamera( )", DmObject)                                  \
    X(CM_CreateDefaultParameters, "ScriptObject CM_CreateAcquisitionParameters( ScriptObject )", DmObject,   \
      DmObject)                                                                                              \
    X(CM_CreateAcquisitionParameters,                                                                        \
      "ScriptObject CM_CreateAcquisitionParameters( ScriptObject, long, double, long, long, long, long, "    \
      "long, long )",                                                                                        \
      DmObject, DmObject, std::int32_t, double, std::int32_t, std::int32_t, std::int32_t, std::int32_t,      \
      std::int32_t, std::int32_t)                                                                            \
    X(CM_SetProcessing, "void CM_SetProcessing( ScriptObject, long )", void, DmObject, std::int32_t)         \
    X(CM_SetReadMode, "void CM_SetReadMode( ScriptObject, long )", void, DmObject, std::int32_t)             \
    X(CM_SetHardwareCorrections, "void CM_SetHardwareCorrections( ScriptObject, long )", void, DmObject,     \
      std::int32_t)                                                                                          \
    X(CM_SetDoContinuousReadout, "void CM_SetDoContinuousReadout( ScriptObject, bool )", void, DmObject,     \
      bool)                                                                                                  \
    X(CM_SetDoAcquireStack, "void CM_SetDoAcquireStack( ScriptObject, bool )", void, DmObject, bool)         \
    X(CM_SetDoAsyncReadout, "void CM_SetDoAsyncReadout( ScriptObject, long )", void, DmObject, std::int32_t) \
    X(CM_SetFrameExposure, "void CM_SetFrameExposure( ScriptObject, double )", void, DmObject, double)       \
    X(CM_SetAlignmentFilter, "void CM_SetAlignmentFilter( ScriptObject, string )", void, DmObject,           \
      const char*)                                                                                           \
    X(CM_Validate_AcquisitionParameters,                                                                     \
      "bool CM_Validate_AcquisitionParameters( ScriptObject, ScriptObject )", bool, DmObject, DmObject)      \
    X(CM_AcquireImage, "BasicImage CM_AcquireImage( ScriptObject, ScriptObject )", DmObject, DmObject,       \
      DmObject)                                                                                              \
    X(CM_AcquireImageInto, "void CM_AcquireImage( ScriptObject, ScriptObject, BasicImage )", void, DmObject, \
      DmObject, DmObject)                                                                                    \
    X(CM_AcquireDarkReference, "void CM_AcquireDarkReference( ScriptObject, ScriptObject, BasicImage )",     \
      void, DmObject, DmObject, DmObject)                                                                    \
    X(CM_GetGainReference, "BasicImage CM_GetGainReference( ScriptObject, ScriptObject )", DmObject,         \
      DmObject, DmObject)                                                                                    \
    X(CM_CreateAcquisition, "ScriptObject CM_CreateAcquisition( ScriptObject, ScriptObject )", DmObject,     \
      DmObject, DmObject)                                                                                    \
    X(CM_AcquireImageStack, "ScriptObject CM_AcquireImageStack( ScriptObject, ScriptObject )", DmObject,     \
      DmObject, DmObject)                                                                                    \
    X(CM_GetNumFrames, "long CM_GetNumFrames( ScriptObject )", std::int32_t, DmObject)                       \
    X(CM_GetNextFrame, "BasicImage CM_GetNextFrame( ScriptObject, bool* )", DmObject, DmObject, bool*)       \
    X(CM_GetElapsedExposureTime, "void CM_GetElapsedExposureTime( ScriptObject, double* )", void, DmObject,  \
      double*)                                                                                               \
    X(CM_CCD_GetSystemDefectLocations, "TagGroup CM_CCD_GetSystemDefectLocations( ScriptObject, string )",   \
      DmObject, DmObject, const char*)                                                                       \
    X(CM_StopCurrentCameraViewer, "void CM_StopCurrentCameraViewer( bool )", void, bool)                     \
    X(FindScriptClassByName, "ScriptObject FindScriptClassByName( string )", DmObject, const char*)          \
    X(ScriptClassNewObject, "ScriptObject ScriptClassNewObject( ScriptObject )", DmObject, DmObject)         \
    X(IMGSRC_Init, "void IMGSRC_Init( ScriptObject, ScriptObject, ScriptObject, long )", void, DmObject,     \
      DmObject, DmObject, std::int32_t)                                                                      \
    X(IMGSRC_BeginAcquisition, "void IMGSRC_BeginAcquisition( ScriptObject )", void, DmObject)               \
    X(IMGSRC_AcquireTo, "bool IMGSRC_AcquireTo( ScriptObject, BasicImage, bool, double, bool* )", bool,      \
      DmObject, DmObject, bool, double, bool*)                                                               \
    X(IMGSRC_FinishAcquisition, "void IMGSRC_FinishAcquisition( ScriptObject )", void, DmObject)             \
    X(ImageCreateOverData, "BasicImage ImageCreateOverData( string, long, long, long, void* )", DmObject,    \
      const char*, std::int32_t, std::int64_t, std::int64_t, void*)                                          \
    X(ImageLockData, "void ImageLockData( BasicImage, ImageData* )", void, DmObject, DmImageData*)           \
    X(ImageUnlockData, "void ImageUnlockData( BasicImage )", void, DmObject)                                 \
    X(Slice2, "BasicImage Slice2( BasicImage, long, long, long, long, long, long, long, long, long )",       \
      DmObject, DmObject, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,              \
      std::int32_t, std::int32_t, std::int32_t, std::int32_t)                                                \
    X(ImageClone, "BasicImage ImageClone( BasicImage )", DmObject, DmObject)                                 \
    X(RawCopyImage, "void RawCopyImage( BasicImage, BasicImage )", void, DmObject, DmObject)                 \
    X(DoseFrac_SetFrameExposure, "void DoseFrac_SetFrameExposure( ScriptObject, double )", void, DmObject,   \
      double)                                                                                                \
    X(DoseFrac_SetAlignOption, "void DoseFrac_SetAlignOption( ScriptObject, long )", void, DmObject,         \
      std::int32_t)                                                                                          \
    X(DoseFrac_SetHardwareProcessing, "void DoseFrac_SetHardwareProcessing( ScriptObject, long )", void,     \
      DmObject, std::int32_t)                                                                                \
    X(DoseFrac_SetFilter, "void DoseFrac_SetFilter( ScriptObject, string )", void, DmObject, const char*)    \
    X(DoseFrac_SetAsyncOption, "void DoseFrac_SetAsyncOption( ScriptObject, bool )", void, DmObject, bool)   \
    X(DoseFrac_AcquireImage,                                                                                 \
      "BasicImage DoseFrac_AcquireImage( ScriptObject, ScriptObject, ScriptObject, BasicImage* )", DmObject, \
      DmObject, DmObject, DmObject, DmObject*)                                                               \
    X(DoseFrac_GetNumFramesProcessed, "long DoseFrac_GetNumFramesProcessed( ScriptObject )", std::int32_t,   \
      DmObject)                                                                                              \
    X(DoseFrac_IsDone, "bool DoseFrac_IsDone( ScriptObject )", bool, DmObject)                               \
    X(DoseFrac_Abort, "void DoseFrac_Abort( ScriptObject )", void, DmObject)                                 \
    X(TagGroupCountTags, "long TagGroupCountTags( TagGroup )", std::int32_t, DmObject)                       \
    X(TagGroupGetIndexedTagAsLongPoint,                                                                      \
      "bool TagGroupGetIndexedTagAsLongPoint( TagGroup, long, long*, long* )", bool, DmObject, std::int32_t, \
      std::int64_t*, std::int64_t*)                                                                          \
    X(ExecuteScriptString, "double ExecuteScriptString( string )", double, const char*)

namespace dm::fn {

// Makes one empty struct per entry. name is the first argument spelled as a string, prototype is
// the text, and Type points to a function that takes the listed parameters and then DmError*.
// __VA_OPT__ (C++20) adds the separating comma only when there are parameters. So
// CM_GetCurrentCamera gets DmObject (*)(DmError*), while CM_SetProcessing gets void (*)(DmObject,
// std::int32_t, DmError*). The return and parameter types are placed exactly as listed, so a call
// through Type is only correct when the listed types match the host's own function.
#define T4_DM_DECLARE_FUNCTION(Name, text, Ret, ...)                      \
    struct Name {                                                         \
        static constexpr const char* name = #Name;                        \
        static constexpr const char* prototype = text;                    \
        using Type = Ret (*)(__VA_ARGS__ __VA_OPT__(, ) DmError * error); \
    };
// Expands the whole list here, giving dm::fn one struct per host function; for example,
// dm::fn::CM_GetNumFrames::prototype is "long CM_GetNumFrames( ScriptObject )". The helper macro
// is undefined right after, so it cannot clash with a later macro of the same name. Adding a host
// function takes only one new entry in T4_DM_HOST_FUNCTIONS.
T4_DM_HOST_FUNCTIONS(T4_DM_DECLARE_FUNCTION)
#undef T4_DM_DECLARE_FUNCTION

}  // namespace dm::fn
