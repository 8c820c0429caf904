#pragma once

#include <chrono>

// How one request to an instrument server ended. Cut: the program's own close shut the client down before
// or during the request; that is no fault of the server, and no caller reports it as one.
enum class InstrumentReply {
    Answered,
    Failed,   // refused, unreachable, or the connection broke before the whole reply
    Stalled,  // the server held the connection but its reply did not come in time
    Cut,
};

// How long the instrument clients wait for a reply before the request fails. The limits are deliberate: a
// server that stalls or drips its reply fails the request instead of holding the client's lock (and the
// camera or microscope with it) for ever.
inline constexpr std::chrono::milliseconds kTemReplyLimit{120000};      // the whole 56-byte reply
inline constexpr std::chrono::milliseconds kTvFrameLimit{10000};        // the whole 512 x 512 frame
inline constexpr std::chrono::milliseconds kEmFirstChunkMargin{60000};  // beyond the exposure time
inline constexpr std::chrono::milliseconds kEmChunkLimit{30000};        // each later chunk
