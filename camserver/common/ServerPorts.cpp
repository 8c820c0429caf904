#include "camserver/common/ServerPorts.h"

#include "camserver/common/CloseServer.h"

void ServerPorts::Start(win::CriticalSection& startupLock, const Setup& setup, ListenThread::Serve em,
                        const std::function<void()>& beforeTv, ListenThread::Serve tv) {
    ListenOptions emOptions{setup.address, setup.emPort, true, "Listening on port: %d"};
    emOptions.receiveBuffer = setup.emReceiveBuffer;
    em_.Start(log_, startupLock, emOptions, std::move(em));
    if (beforeTv) beforeTv();
    tv_.Start(log_, startupLock, {setup.address, setup.tvPort, false, "Listening on TV port: %d"},
              std::move(tv));
}

bool ServerPorts::WaitOpen() {
    open_.Wait();
    return !closing_;
}

void ServerPorts::Close(const std::function<bool(std::chrono::milliseconds)>& writerDone,
                        std::chrono::milliseconds writerLimit, const std::function<void()>& saveSettings) {
    closing_ = true;
    open_.Set();
    CloseServer(log_, {&em_, &tv_}, writerDone, writerLimit, saveSettings);
}
