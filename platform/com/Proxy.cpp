// The client side of a connection: the proxy manager that owns one connected object's socket,
// its identity and the interface proxies made from the interface tables.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/CallDeadline.h"
#include "platform/com/Interface.h"
#include "platform/com/Protocol.h"
#include "platform/com/ProxyManager.h"
#include "platform/com/Socket.h"

namespace com {

class ProxyManager final : public IUnknown, public CallChannel {
public:
    explicit ProxyManager(int fd) : fd_(fd) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid == IID_IUnknown) {
            *object = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        std::lock_guard guard(proxiesLock_);
        if (riid == IID_IDispatch) {
            // Every table interface is dual: the first one asked for answers for IDispatch.
            if (proxies_.empty()) return E_NOINTERFACE;
            *object = proxies_.begin()->second->pointer();
            AddRef();
            return S_OK;
        }
        if (const auto found = proxies_.find(riid); found != proxies_.end()) {
            *object = found->second->pointer();
            AddRef();
            return S_OK;
        }
        const InterfaceRecord* record = findInterface(riid);
        if (!record) return E_NOINTERFACE;
        const HRESULT hr = remoteQueryInterface(riid);
        if (FAILED(hr)) return hr;
        auto& proxy = proxies_[riid];
        proxy.reset(record->makeProxy(*this));
        *object = proxy->pointer();
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return ++references_; }

    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;  // closing the socket is the final Release at the server
        return left;
    }

    HRESULT transact(Buffer& request, Buffer& reply) override {
        std::lock_guard guard(callLock_);
        if (broken_) return RPC_E_DISCONNECTED;
        const auto start = std::chrono::steady_clock::now();
        Deadline deadline{start, start + callTimeout()};
        const Transfer sent = sendMessage(fd_, request, &deadline);
        // A server that refused the connection may have answered and gone before the request went out.
        Transfer got =
            sent == Transfer::done || sent == Transfer::broken ? receiveMessage(fd_, reply, &deadline) : sent;
        // An empty message: the call still runs at the server (KeepCallerWaiting), its deadline starts
        // afresh.
        while (got == Transfer::done && reply.empty()) {
            deadline.until = std::chrono::steady_clock::now() + callTimeout();
            got = receiveMessage(fd_, reply, &deadline);
        }
        if (got == Transfer::done && reply.size() >= sizeof(HRESULT)) return S_OK;
        // The connection is given up: the server sees its client go and releases the object, and a reply
        // that comes late is never taken for the answer to a later call.
        broken_ = true;
        shutdown(fd_, SHUT_RDWR);
        return got == Transfer::timedOut ? RPC_E_TIMEOUT : RPC_E_DISCONNECTED;
    }

    Buffer borrowBuffer() override {
        std::lock_guard guard(buffersLock_);
        if (buffers_.empty()) return {};
        Buffer buffer = std::move(buffers_.back());
        buffers_.pop_back();
        return buffer;
    }

    void giveBack(Buffer buffer) override {
        std::lock_guard guard(buffersLock_);
        if (buffers_.size() < kKeptBuffers) buffers_.push_back(std::move(buffer));
    }

private:
    // Request and reply of two calls at once.
    static constexpr std::size_t kKeptBuffers = 4;

    ~ProxyManager() { close(fd_); }

    HRESULT remoteQueryInterface(REFIID riid) {
        Writer request;
        request.value(kOpQueryInterface);
        request.guid(riid);
        Buffer reply;
        const HRESULT hr = transact(request.buffer(), reply);
        if (FAILED(hr)) return hr;
        HRESULT result = E_FAIL;
        Reader(reply).value(result);
        return result;
    }

    int fd_;
    std::atomic<ULONG> references_{1};
    std::mutex callLock_;
    bool broken_ = false;
    std::mutex buffersLock_;
    std::vector<Buffer> buffers_;
    std::mutex proxiesLock_;
    std::map<IID, std::unique_ptr<InterfaceProxyBase>> proxies_;
};

HRESULT proxyQueryInterface(ProxyManager& manager, REFIID riid, void** object) {
    return manager.QueryInterface(riid, object);
}
ULONG proxyAddRef(ProxyManager& manager) {
    return manager.AddRef();
}
ULONG proxyRelease(ProxyManager& manager) {
    return manager.Release();
}
CallChannel& proxyChannel(ProxyManager& manager) {
    return manager;
}

bool localServerRunning(const CLSID& clsid) {
    const int fd = connectTo(classSocketName(clsid));
    if (fd >= 0) close(fd);  // the server sees a connection that ends before any object
    return fd >= 0;
}

HRESULT connectObject(const CLSID& clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && !findInterface(riid)) return E_NOINTERFACE;
    const int fd = connectTo(classSocketName(clsid));
    if (fd < 0) return REGDB_E_CLASSNOTREG;  // no local server runs for the class
    // A process of another user may have taken the class's name first: it is told nothing.
    if (!peerMayServe(fd)) {
        close(fd);
        return E_ACCESSDENIED;
    }
    auto* manager = new ProxyManager(fd);
    // The object is created for IUnknown; the interface asked for then comes by QueryInterface.
    Writer request;
    request.value(kOpCreate);
    request.guid(IID_IUnknown);
    Buffer reply;
    HRESULT hr = manager->transact(request.buffer(), reply);
    if (SUCCEEDED(hr) && !Reader(reply).value(hr)) hr = RPC_E_INVALID_DATA;
    if (SUCCEEDED(hr)) hr = manager->QueryInterface(riid, object);
    manager->Release();
    return hr;
}

}  // namespace com
