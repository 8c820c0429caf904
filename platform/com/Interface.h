#pragma once

// One table per interface gives its virtual table (member order), its DISPIDs, its parameter
// types and directions; the interface declaration, the proxy, the stub and IDispatch are all
// generated from it, so they cannot drift apart. A table is an X-macro of entries
//   X(kind, Name, dispid, Direction<Type>...)
// where kind is method, get or put (C++ names Name, get_Name, put_Name), and each direction is
// In<T>, Out<T>, RetVal<T> or InOut<VARIANT>.

#include <span>
#include <tuple>

#include "platform/com/Marshal.h"

namespace com {

enum class Kind : WORD { method = DISPATCH_METHOD, get = DISPATCH_PROPERTYGET, put = DISPATCH_PROPERTYPUT };

struct MemberInfo {
    const char* name;
    DISPID dispid;
    Kind kind;
    // Unpacks the arguments of a call from `in`, calls the member on `itf` and packs its outputs.
    HRESULT (*stub)(void* itf, Reader& in, Writer& out);
    HRESULT (*invoke)(void* itf, DISPPARAMS* params, VARIANT* result, UINT* argError);
};

// Sends one call through a connection and receives its reply.
class CallChannel {
public:
    virtual HRESULT transact(Buffer& request, Buffer& reply) = 0;
    // The channel lends its message buffers for one call and keeps them for its next calls, so a
    // large array does not cost freshly allocated, page-faulted memory on every call.
    virtual Buffer borrowBuffer() = 0;
    virtual void giveBack(Buffer buffer) = 0;

protected:
    ~CallChannel() = default;
};

// A channel's buffer for the length of one call.
class LentBuffer {
public:
    explicit LentBuffer(CallChannel& channel) : channel_(channel), buffer_(channel.borrowBuffer()) {}
    LentBuffer(const LentBuffer&) = delete;
    LentBuffer& operator=(const LentBuffer&) = delete;
    ~LentBuffer() { channel_.giveBack(std::move(buffer_)); }
    Buffer& get() { return buffer_; }

private:
    CallChannel& channel_;
    Buffer buffer_;
};

// The request of a call: operation, interface, member; then the arguments.
constexpr std::uint8_t kOpCall = 3;
void writeCallHeader(Writer& out, const IID& iid, DISPID dispid, Kind kind);

template <class I, auto Member, class... D>
struct MemberOps {
    using Slots = std::tuple<typename Slot<D>::Storage...>;

    static HRESULT call(void* itf, Slots& slots) {
        return std::apply([itf](auto&... s) { return (static_cast<I*>(itf)->*Member)(Slot<D>::arg(s)...); },
                          slots);
    }

    static HRESULT stub(void* itf, Reader& in, Writer& out) {
        Slots slots;
        const bool read = std::apply([&in](auto&... s) { return (Slot<D>::read(in, s) && ...); }, slots);
        if (!read || in.left() != 0) return RPC_E_INVALID_DATA;
        const HRESULT hr = call(itf, slots);
        const bool written =
            std::apply([&out](auto&... s) { return (Slot<D>::writeBack(out, s) && ...); }, slots);
        return written ? hr : DISP_E_BADVARTYPE;
    }

    static HRESULT proxy(CallChannel& channel, const IID& iid, Kind kind, DISPID dispid, ArgOf<D>... args) {
        LentBuffer requestBuffer(channel), reply(channel);
        Writer request(requestBuffer.get());
        writeCallHeader(request, iid, dispid, kind);
        HRESULT hr = S_OK;
        ((hr = SUCCEEDED(hr) ? Slot<D>::proxyWrite(request, args) : hr), ...);
        if (FAILED(hr)) return hr;
        hr = channel.transact(request.buffer(), reply.get());
        if (FAILED(hr)) return hr;
        Reader in(reply.get());
        HRESULT result = E_FAIL;
        if (!in.value(result)) return RPC_E_INVALID_DATA;
        const bool read = (Slot<D>::proxyRead(in, args) && ...);
        return read && in.left() == 0 ? result : RPC_E_INVALID_DATA;
    }

    static HRESULT invoke(void* itf, DISPPARAMS* params, VARIANT* result, UINT* argError) {
        constexpr UINT expected = (0u + ... + (Slot<D>::takesArgument ? 1u : 0u));
        if (params->cArgs != expected) return DISP_E_BADPARAMCOUNT;
        Slots slots;
        UINT position = 0;
        HRESULT hr = S_OK;
        auto take = [&](auto slot, auto& storage) {
            using S = decltype(slot);
            if (FAILED(hr) || !S::takesArgument) return;
            const UINT index = params->cArgs - 1 - position++;  // arguments arrive last first
            hr = S::fromVariant(&params->rgvarg[index], storage);
            if (FAILED(hr) && argError) *argError = index;
        };
        std::apply([&](auto&... s) { (take(Slot<D>{}, s), ...); }, slots);
        if (FAILED(hr)) return hr;
        hr = call(itf, slots);
        if (SUCCEEDED(hr)) std::apply([result](auto&... s) { (Slot<D>::toDispatch(s, result), ...); }, slots);
        return hr;
    }
};

// GetIDsOfNames and Invoke over a member table.
HRESULT idsOfNames(std::span<const MemberInfo> members, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT invokeMember(std::span<const MemberInfo> members, void* itf, DISPID id, WORD flags,
                     DISPPARAMS* params, VARIANT* result, UINT* argError);
const MemberInfo* findMember(std::span<const MemberInfo> members, DISPID id, Kind kind);

// IDispatch of a dual interface, answered from its table.
template <class I>
class DispatchImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = nullptr;
        return DISP_E_BADINDEX;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        return idsOfNames(comMembers(static_cast<const I*>(nullptr)), names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                   UINT* argError) override {
        if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return invokeMember(comMembers(static_cast<const I*>(nullptr)), static_cast<I*>(this), id, flags,
                            params, result, argError);
    }

protected:
    ~DispatchImpl() = default;
};

// One interface proxy; its identity and lifetime belong to the connection's proxy manager.
class ProxyManager;
class InterfaceProxyBase {
public:
    virtual ~InterfaceProxyBase() = default;
    virtual void* pointer() = 0;  // the interface pointer handed to callers
};
HRESULT proxyQueryInterface(ProxyManager& manager, REFIID riid, void** object);
ULONG proxyAddRef(ProxyManager& manager);
ULONG proxyRelease(ProxyManager& manager);
CallChannel& proxyChannel(ProxyManager& manager);

template <class I>
class InterfaceProxy : public DispatchImpl<I>, public InterfaceProxyBase {
public:
    explicit InterfaceProxy(ProxyManager& manager) : manager_(manager) {}
    HRESULT QueryInterface(REFIID riid, void** object) override {
        return proxyQueryInterface(manager_, riid, object);
    }
    ULONG AddRef() override { return proxyAddRef(manager_); }
    ULONG Release() override { return proxyRelease(manager_); }
    void* pointer() override { return static_cast<I*>(this); }

protected:
    CallChannel& channel() { return proxyChannel(manager_); }

private:
    ProxyManager& manager_;
};

// What the runtime knows of an interface: its table and how to make its proxy.
struct InterfaceRecord {
    IID iid;
    std::span<const MemberInfo> members;
    InterfaceProxyBase* (*makeProxy)(ProxyManager& manager);
};
bool registerInterface(const InterfaceRecord& record);
const InterfaceRecord* findInterface(const IID& iid);

}  // namespace com

#define T4_COM_CAT_I(a, b) a##b
#define T4_COM_CAT(a, b) T4_COM_CAT_I(a, b)
#define T4_COM_NARGS_I(a, b, c, d, n, ...) n
#define T4_COM_NARGS(...) T4_COM_NARGS_I(__VA_OPT__(__VA_ARGS__, ) 4, 3, 2, 1, 0)
#define T4_COM_PARAMS_0()
#define T4_COM_PARAMS_1(A) ::com::ArgOf<::com::A> a0
#define T4_COM_PARAMS_2(A, B) T4_COM_PARAMS_1(A), ::com::ArgOf<::com::B> a1
#define T4_COM_PARAMS_3(A, B, C) T4_COM_PARAMS_2(A, B), ::com::ArgOf<::com::C> a2
#define T4_COM_PARAMS_4(A, B, C, D) T4_COM_PARAMS_3(A, B, C), ::com::ArgOf<::com::D> a3
#define T4_COM_PARAMS(...) T4_COM_CAT(T4_COM_PARAMS_, T4_COM_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define T4_COM_NAMES_0()
#define T4_COM_NAMES_1(A) a0
#define T4_COM_NAMES_2(A, B) a0, a1
#define T4_COM_NAMES_3(A, B, C) a0, a1, a2
#define T4_COM_NAMES_4(A, B, C, D) a0, a1, a2, a3
#define T4_COM_NAMES(...) T4_COM_CAT(T4_COM_NAMES_, T4_COM_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define T4_COM_DIRS_0()
#define T4_COM_DIRS_1(A) , ::com::A
#define T4_COM_DIRS_2(A, B) , ::com::A, ::com::B
#define T4_COM_DIRS_3(A, B, C) , ::com::A, ::com::B, ::com::C
#define T4_COM_DIRS_4(A, B, C, D) , ::com::A, ::com::B, ::com::C, ::com::D
#define T4_COM_DIRS(...) T4_COM_CAT(T4_COM_DIRS_, T4_COM_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define T4_COM_NAME_method(name) name
#define T4_COM_NAME_get(name) get_##name
#define T4_COM_NAME_put(name) put_##name
#define T4_COM_NAME(kind, name) T4_COM_NAME_##kind(name)

#define T4_COM_PURE(kind, name, dispid, ...) \
    virtual HRESULT T4_COM_NAME(kind, name)(T4_COM_PARAMS(__VA_ARGS__)) = 0;

// Declares a table's member as an override, in the classes that implement the interface:
//   class CCamera : public com::DualObject<ICamera> { public: TABLE(T4_COM_OVERRIDE) ... };
#define T4_COM_OVERRIDE(kind, name, dispid, ...) \
    HRESULT T4_COM_NAME(kind, name)(T4_COM_PARAMS(__VA_ARGS__)) override;

#define T4_COM_OPS(kind, name, ...) \
    ::com::MemberOps<Interface, &Interface::T4_COM_NAME(kind, name) T4_COM_DIRS(__VA_ARGS__)>

#define T4_COM_INFO(kind, name, dispid, ...)                                                        \
    ::com::MemberInfo{#name, dispid, ::com::Kind::kind, &T4_COM_OPS(kind, name, __VA_ARGS__)::stub, \
                      &T4_COM_OPS(kind, name, __VA_ARGS__)::invoke},

#define T4_COM_PROXY_MEMBER(kind, name, dispid, ...)                                                        \
    HRESULT T4_COM_NAME(kind, name)(T4_COM_PARAMS(__VA_ARGS__)) override {                                  \
        return T4_COM_OPS(kind, name, __VA_ARGS__)::proxy(this->channel(), comIid(this), ::com::Kind::kind, \
                                                          dispid __VA_OPT__(, ) T4_COM_NAMES(__VA_ARGS__)); \
    }

// Declares the dual interface I (derived from IDispatch) with IID_I, its table, its proxy and its
// registration with the runtime (made in every program that includes the interface's header).
#define T4_COM_DUAL_INTERFACE(I, iidText, TABLE)                             \
    struct I : IDispatch {                                                   \
        TABLE(T4_COM_PURE)                                                   \
    protected:                                                               \
        ~I() = default;                                                      \
    };                                                                       \
    inline constexpr IID IID_##I = ::com::guid(iidText);                     \
    constexpr const IID& comIid(const I*) {                                  \
        return IID_##I;                                                      \
    }                                                                        \
    struct I##Table {                                                        \
        using Interface = I;                                                 \
        static constexpr ::com::MemberInfo members[] = {TABLE(T4_COM_INFO)}; \
    };                                                                       \
    constexpr std::span<const ::com::MemberInfo> comMembers(const I*) {      \
        return I##Table::members;                                            \
    }                                                                        \
    class I##Proxy final : public ::com::InterfaceProxy<I> {                 \
    public:                                                                  \
        using Interface = I;                                                 \
        using ::com::InterfaceProxy<I>::InterfaceProxy;                      \
        TABLE(T4_COM_PROXY_MEMBER)                                           \
    };                                                                       \
    inline const bool I##Registered = ::com::registerInterface(              \
        {IID_##I, I##Table::members,                                         \
         [](::com::ProxyManager& m) -> ::com::InterfaceProxyBase* { return new I##Proxy(m); }});
