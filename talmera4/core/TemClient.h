#pragma once

#include "protocol/TemServerClient.h"
#include "talmera4/core/ReplyLimits.h"

// Talmera4's client of the TEM server: the protocol's client with the reply limit scaled as the environment
// asks.
struct CTemClient : TemServerClient {
    CTemClient() { ReceiveTimeout = ScaledLimit(kTemReplyLimit); }
};
