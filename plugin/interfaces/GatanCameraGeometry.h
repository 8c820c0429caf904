#pragma once

// The first members of both GatanCamera interfaces, with the same dispids: the read area in binned pixels
// (right and bottom exclusive) in Coord (LONG in the 64-bit build, SHORT in the older one) and the exposure
// in seconds.
#define MARLCCD_GATANCAMERA_GEOMETRY(X, Coord) \
    X(get, ImageLeft, 1, RetVal<Coord>)        \
    X(put, ImageLeft, 1, In<Coord>)            \
    X(get, ImageRight, 2, RetVal<Coord>)       \
    X(put, ImageRight, 2, In<Coord>)           \
    X(get, ImageTop, 3, RetVal<Coord>)         \
    X(put, ImageTop, 3, In<Coord>)             \
    X(get, ImageBottom, 4, RetVal<Coord>)      \
    X(put, ImageBottom, 4, In<Coord>)          \
    X(get, BinningX, 5, RetVal<Coord>)         \
    X(put, BinningX, 5, In<Coord>)             \
    X(get, BinningY, 6, RetVal<Coord>)         \
    X(put, BinningY, 6, In<Coord>)             \
    X(get, Exposure, 7, RetVal<FLOAT>)         \
    X(put, Exposure, 7, In<FLOAT>)
