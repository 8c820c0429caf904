/*
 * Starts a camera server's EM and TV listen threads from one set of options and closes them
 * together. PortOptions gives each thread the shared address, command limit and clock, plus a
 * waitOpen hook that blocks on the manual-reset open_ event and then reports whether the server is
 * still open. Open or Close sets that event.
 */
#include "camserver/common/ServerPorts.h"

#include "camserver/common/CloseServer.h"

ServerPorts::ServerPorts(ServerLog& log, const CameraServerOptions& options, bool emReceiveBuffer)
    : log_(log), options_(options), emReceiveBuffer_(emReceiveBuffer) {
    // An empty secondsNow falls back to WholeSecondsNow, so the TV quiet rule always has a clock
    // to call.
    if (!options_.secondsNow) options_.secondsNow = WholeSecondsNow;
}

ListenOptions ServerPorts::PortOptions(uint16_t port, bool noDelay, const char* readyText) {
    ListenOptions o(options_.address, port, noDelay, readyText);
    o.commandLimit = options_.limits.command;
    o.clock = options_.steadyNow;
    o.waitOpen = [this] {
        open_.Wait();
        return !closing_;
    };
    return o;
}

void ServerPorts::Start(win::CriticalSection& startupLock, ListenThread::Serve em, ListenThread::Serve tv) {
    ListenOptions emOptions = PortOptions(options_.emPort, true, "Listening on port: %d");
    emOptions.receiveBuffer = emReceiveBuffer_;
    em_.Start(log_, startupLock, emOptions, std::move(em));
    // The quiet rule is made after the EM thread has started, so its count begins at the TV port's
    // start.
    quiet_ = TvQuietRule(options_.secondsNow());
    ListenOptions tvOptions = PortOptions(options_.tvPort, false, "Listening on TV port: %d");
    tvOptions.quiet = [this] { return quiet_.IsQuiet(options_.secondsNow()); };
    tv_.Start(log_, startupLock, tvOptions, std::move(tv));
}

RequestSetup ServerPorts::EmRequests() const {
    return {options_.limits.reply, options_.limits.emClientWait, options_.sensor, options_.steadyNow};
}

RequestSetup ServerPorts::TvRequests() const {
    return {options_.limits.reply, options_.limits.tvClientWait, options_.sensor, options_.steadyNow};
}

void ServerPorts::Close(const std::function<bool(std::chrono::milliseconds)>& writerDone,
                        std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings) {
    // closing_ is set before open_ is signalled, so a thread released from waitOpen reads true and
    // returns false.
    closing_ = true;
    open_.Set();
    CloseServer(log_, {&em_, &tv_}, writerDone, writerLimit, saveSettings);
}
