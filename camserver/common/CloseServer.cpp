/*
 * Closes a camera server in a fixed order: stop every listener, wait for the writer, then save the
 * settings. Either callback may be empty and is then skipped.
 */
#include "camserver/common/CloseServer.h"

void CloseServer(ServerLog& log, std::initializer_list<ListenThread*> listeners,
                 const std::function<bool(std::chrono::milliseconds)>& writerDone,
                 std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings) {
    for (ListenThread* listener : listeners) listener->Stop();
    // A zero-limit check first means the wait message is logged only when a frame stack is
    // actually still being written.
    if (writerDone && !writerDone(std::chrono::milliseconds(0))) {
        log.AddLog("Waiting for the frame stack being written");
        if (!writerDone(writerLimit)) log.AddLog("Closing before the frame stack is written");
    }
    if (saveSettings) saveSettings();
}
