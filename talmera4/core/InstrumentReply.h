#pragma once

// How one request to an instrument server ended. Cut: the program's own close shut the client down before
// or during the request; that is no fault of the server, and no caller reports it as one.
enum class InstrumentReply {
    Answered,
    Failed,   // refused, unreachable, or the connection broke before the whole reply
    Stalled,  // the server held the connection but its reply did not come in time
    Cut,
};
