#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>

#include "camserver/common/ListenThread.h"
#include "camserver/common/ServerLog.h"

// The close of a camera server, in this order: the listen threads end (the request in progress is cut), a
// frame stack still being written is awaited for at most writerLimit (the wait and a time-out are logged),
// then the settings are saved. writerDone(limit) is true when no stack is being written by then.
void CloseServer(ServerLog& log, std::initializer_list<ListenThread*> listeners,
                 const std::function<bool(std::chrono::milliseconds)>& writerDone,
                 std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings);
