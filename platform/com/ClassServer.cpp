// The server side: class objects registered by this process, the listener that makes a local
// server reachable, and one thread per connected object that runs its calls through the stubs.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/CallProgress.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Interface.h"
#include "platform/com/Protocol.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"
#include "platform/com/Socket.h"

namespace com {

namespace {

class Connection;

// One connected object's thread; `finished` once its client went and its objects were released.
struct Served {
    std::shared_ptr<Connection> connection;
    std::shared_ptr<std::atomic<bool>> finished;
    std::thread thread;
};

struct Registration {
    CLSID clsid;
    IUnknown* factory;
    DWORD context;
    int listenFd = -1;
    std::shared_ptr<CallQueue> apartment;  // null: calls run on the connection's thread
    std::thread::id owner;                 // the thread that registered the class
    std::thread acceptor;
    std::list<Served> connections;  // the acceptor's until it is joined
};

struct ClassTable {
    std::mutex lock;
    std::map<DWORD, std::unique_ptr<Registration>> byCookie;
    // Revoked classes whose connected objects are still served, until their thread uninitialises.
    std::vector<std::unique_ptr<Registration>> revoked;
    DWORD nextCookie = 1;
};

ClassTable& classTable() {
    static auto* table = new ClassTable;  // connection threads may outlive main
    return *table;
}

// Runs `work` where the object lives: on its apartment's thread, or right here.
bool runInApartment(const std::shared_ptr<CallQueue>& apartment, const std::function<void()>& work) {
    if (!apartment) {
        work();
        return true;
    }
    return apartment->run(work);
}

// One connected object: the interfaces it was asked for, released when the client goes.
class Connection {
public:
    Connection(int fd, IUnknown* factory, std::shared_ptr<CallQueue> apartment)
        : fd_(fd), factory_(factory), apartment_(std::move(apartment)) {
        factory_->AddRef();
    }

    void serve() {
        Buffer request;
        Writer reply;
        while (receiveMessage(fd_, request) == Transfer::done) {
            reply.buffer().clear();
            reply.value<HRESULT>(S_OK);  // replaced below
            std::optional<HRESULT> hr;
            const auto run = [&] {
                const CallOnThisThread call(fd_);
                hr = handle(request, reply);
            };
            if (!runInApartment(apartment_, run) || !hr) break;
            std::memcpy(reply.buffer().data(), &*hr, sizeof *hr);
            if (sendMessage(fd_, reply.buffer()) != Transfer::done) break;
        }
        runInApartment(apartment_, [this] { releaseAll(); });
        std::lock_guard guard(fdLock_);
        close(fd_);
        fd_ = -1;
    }

    // Ends the connection as if its client had gone: a waiting receive returns at once, a call that
    // runs is finished and its reply fails.
    void disconnect() {
        std::lock_guard guard(fdLock_);
        if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
    }

private:
    // The result of one request, or nothing when the request is malformed and the connection must
    // end.
    std::optional<HRESULT> handle(const Buffer& request, Writer& reply) {
        try {
            Reader in(request, &arrays_);
            std::uint8_t op = 0;
            GUID iid;
            if (!in.value(op) || !in.guid(iid)) return std::nullopt;
            if (op == kOpCreate) return in.left() == 0 ? std::optional(create(iid)) : std::nullopt;
            if (!identity_) return std::nullopt;  // everything else needs the object
            if (op == kOpQueryInterface)
                return in.left() == 0 ? std::optional(queryInterface(iid)) : std::nullopt;
            if (op != kOpCall) return std::nullopt;
            DISPID dispid = 0;
            WORD kind = 0;
            if (!in.value(dispid) || !in.value(kind)) return std::nullopt;
            return call(iid, dispid, static_cast<Kind>(kind), in, reply);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;  // nothing thrown by an object crosses the connection
        }
    }

    HRESULT create(const IID& iid) {
        if (identity_) return E_UNEXPECTED;
        IClassFactory* classFactory = nullptr;
        HRESULT hr = factory_->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&classFactory));
        if (FAILED(hr)) return hr;
        void* object = nullptr;
        hr = classFactory->CreateInstance(nullptr, iid, &object);
        classFactory->Release();
        if (FAILED(hr)) return hr;
        interfaces_[iid] = object;
        return static_cast<IUnknown*>(object)->QueryInterface(IID_IUnknown,
                                                              reinterpret_cast<void**>(&identity_));
    }

    HRESULT queryInterface(const IID& iid) {
        if (interfaces_.count(iid)) return S_OK;
        void* object = nullptr;
        const HRESULT hr = identity_->QueryInterface(iid, &object);
        if (SUCCEEDED(hr)) interfaces_[iid] = object;
        return hr;
    }

    HRESULT call(const IID& iid, DISPID dispid, Kind kind, Reader& in, Writer& reply) {
        const auto itf = interfaces_.find(iid);
        if (itf == interfaces_.end()) return E_NOINTERFACE;
        const InterfaceRecord* record = findInterface(iid);
        const MemberInfo* member = record ? findMember(record->members, dispid, kind) : nullptr;
        if (!member) return RPC_E_INVALID_DATA;
        return member->stub(itf->second, in, reply);
    }

    // Closing the connection is the client's final Release.
    void releaseAll() {
        for (auto& [_, itf] : interfaces_) static_cast<IUnknown*>(itf)->Release();
        interfaces_.clear();
        if (identity_) identity_->Release();
        identity_ = nullptr;
        factory_->Release();
    }

    std::mutex fdLock_;  // the socket is not closed while another thread shuts it down
    int fd_;
    IUnknown* factory_;
    std::shared_ptr<CallQueue> apartment_;
    IUnknown* identity_ = nullptr;
    std::map<IID, void*> interfaces_;
    ArrayCache arrays_;  // the calls of one connection come one after another
};

// Connections served at once per class: each has a thread of its own.
constexpr std::size_t kMaxConnections = 64;

// Answers a peer that may not have a connection with `hr` and closes it, without a thread and without
// waiting for it: the answer goes into the socket's buffer, where the peer reads it after its request.
void refuseConnection(int fd, HRESULT hr) {
    Writer message;  // the length of the reply, then the reply
    message.value<std::uint32_t>(sizeof hr);
    message.value<HRESULT>(hr);
    [[maybe_unused]] const auto sent =
        send(fd, message.buffer().data(), message.buffer().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    close(fd);
}

// Joins the threads of the connections that have ended.
void joinFinished(std::list<Served>& connections) {
    connections.remove_if([](Served& served) {
        if (!*served.finished) return false;
        served.thread.join();
        return true;
    });
}

void acceptConnections(Registration& registration) {
    auto& connections = registration.connections;
    for (;;) {
        const int fd = accept4(registration.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listener was shut down
        }
        // The class sockets are open to every local user: only the server's own user may drive its objects.
        // The peer is checked before it gets a thread, and the threads are bounded.
        if (!peerIsSameUser(fd)) {
            refuseConnection(fd, E_ACCESSDENIED);
            continue;
        }
        joinFinished(connections);
        if (connections.size() >= kMaxConnections) {
            refuseConnection(fd, E_OUTOFMEMORY);
            continue;
        }
        tuneConnection(fd);
        auto& served = connections.emplace_back();
        served.connection = std::make_shared<Connection>(fd, registration.factory, registration.apartment);
        served.finished = std::make_shared<std::atomic<bool>>(false);
        served.thread = std::thread([connection = served.connection, finished = served.finished] {
            connection->serve();
            *finished = true;
        });
    }
}

// Disconnects the connected objects of a revoked class and joins their threads. On an apartment's
// thread the calls that release its objects are run while waiting.
void endConnections(Registration& registration) {
    for (auto& served : registration.connections) served.connection->disconnect();
    for (auto& served : registration.connections) {
        while (registration.apartment && !*served.finished) pumpApartmentCalls(10);
        served.thread.join();
    }
    registration.connections.clear();
}

bool apartmentThreaded(const CLSID& clsid) {
    const auto model = registry::value("CLSID\\" + toString(clsid) + "\\InprocServer32", "ThreadingModel");
    return model && (*model == "Apartment" || *model == "apartment");
}

}  // namespace

void endRevokedClasses() {
    std::vector<std::unique_ptr<Registration>> ending;
    {
        auto& table = classTable();
        std::lock_guard guard(table.lock);
        std::erase_if(table.revoked, [&ending](std::unique_ptr<Registration>& registration) {
            if (registration->owner != std::this_thread::get_id()) return false;
            ending.push_back(std::move(registration));
            return true;
        });
    }
    for (auto& registration : ending) {
        endConnections(*registration);
        registration->factory->Release();
    }
}

IUnknown* findRegisteredClass(const CLSID& clsid) {
    auto& table = classTable();
    std::lock_guard guard(table.lock);
    for (auto& [_, registration] : table.byCookie) {
        if (registration->clsid == clsid) {
            registration->factory->AddRef();
            return registration->factory;
        }
    }
    return nullptr;
}

}  // namespace com

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* factory, DWORD clsctx, DWORD, DWORD* cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = 0;
    if (!com::threadInitialized()) return CO_E_NOTINITIALIZED;
    auto& table = com::classTable();
    std::lock_guard guard(table.lock);
    for (auto& [_, registration] : table.byCookie) {
        if (registration->clsid == rclsid) return CO_E_OBJISREG;
    }
    auto registration = std::make_unique<com::Registration>();
    registration->clsid = rclsid;
    registration->factory = factory;
    registration->context = clsctx;
    registration->owner = std::this_thread::get_id();
    if (com::apartmentThreaded(rclsid)) registration->apartment = com::threadCallQueue();
    if (clsctx & CLSCTX_LOCAL_SERVER) {
        registration->listenFd = com::listenOn(com::classSocketName(rclsid));
        if (registration->listenFd < 0) return errno == EADDRINUSE ? CO_E_OBJISREG : E_FAIL;
        registration->acceptor = std::thread(com::acceptConnections, std::ref(*registration));
    }
    factory->AddRef();
    *cookie = table.nextCookie++;
    table.byCookie[*cookie] = std::move(registration);
    return S_OK;
}

// Objects connected before the revoke are served on until the registering thread uninitialises COM.
HRESULT CoRevokeClassObject(DWORD cookie) {
    std::unique_ptr<com::Registration> registration;
    auto& table = com::classTable();
    {
        std::lock_guard guard(table.lock);
        const auto found = table.byCookie.find(cookie);
        if (found == table.byCookie.end()) return E_INVALIDARG;
        registration = std::move(found->second);
        table.byCookie.erase(found);
    }
    if (registration->listenFd >= 0) {
        shutdown(registration->listenFd, SHUT_RDWR);  // wakes the acceptor
        registration->acceptor.join();
        close(registration->listenFd);
        registration->listenFd = -1;
    }
    com::joinFinished(registration->connections);
    if (registration->connections.empty()) {
        registration->factory->Release();
        return S_OK;
    }
    std::lock_guard guard(table.lock);
    table.revoked.push_back(std::move(registration));
    return S_OK;
}
