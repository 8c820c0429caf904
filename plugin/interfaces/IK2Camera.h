#pragma once

// IK2Camera of the 64-bit build: dual, 14 methods after IDispatch. Geometry in unbinned pixels
// (right and bottom exclusive); images, frames, gain references and defect lists arrive in the
// shared image memory (SharedImageHeader.h), live-view frames in the caller's array.

#include "platform/com/Com.h"
#include "plugin/interfaces/MarlCCDLib.h"

#define MARLCCD_IK2CAMERA(X)                                          \
    X(method, SetReadMode, 1, In<LONG>)                               \
    X(method, SetHWCorrections, 2, In<LONG>)                          \
    X(method, SetSWCorrections, 3, In<LONG>)                          \
    X(method, SetReadRect, 4, In<LONG>, In<LONG>, In<LONG>, In<LONG>) \
    X(method, SetBinning, 5, In<LONG>, In<LONG>)                      \
    X(method, AcquireImage, 6, In<FLOAT>, Out<LONG>)                  \
    X(method, AcquireStack, 7, In<FLOAT>, In<FLOAT>, Out<LONG>)       \
    X(method, StartView, 8, In<FLOAT>, Out<LONG>)                     \
    X(method, GrabView, 9, InOut<VARIANT>)                            \
    X(method, StopView, 10)                                           \
    X(method, GetNextFrame, 11, Out<LONG>, Out<FLOAT>)                \
    X(method, GetGainReference, 12, Out<LONG>)                        \
    X(method, GetReadout, 13, Out<LONG>, Out<LONG>)                   \
    X(method, GetDefectLocations, 14, Out<LONG>)

T4_COM_DUAL_INTERFACE(IK2Camera, "22C0E60B-C832-4915-A164-65E0BED51170", MARLCCD_IK2CAMERA)
