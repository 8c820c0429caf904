// Activation and calls across processes, against the helper server com_test_server.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "helpers/TestObjects.h"
#include "platform/com/CallDeadline.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ProxyManager.h"
#include "platform/com/Socket.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/WaitUntil.h"

namespace {

// Each test starts this helper as a child process and waits for its first line to begin with
// "ready" before it activates anything.
const std::string kServer = std::string(T4_BINARY_DIR) + "/platform/com/com_test_server";

// Each test thread joins the multithreaded apartment for the fixture's lifetime, and the
// destructor balances that with CoUninitialize.
class ActivationTest : public ::testing::Test {
protected:
    ActivationTest() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ActivationTest() override { CoUninitialize(); }

    // Asks for ICounter in any context and returns the pointer, with the HRESULT stored in *hr;
    // the tests expect null back whenever activation is refused.
    static ICounter* create(const CLSID& clsid, HRESULT* hr) {
        ICounter* counter = nullptr;
        *hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ICounter, reinterpret_cast<void**>(&counter));
        return counter;
    }
};

TEST_F(ActivationTest, ClassIsReachableOnlyWhileItsServerHasItRegistered) {
    HRESULT hr = S_OK;
    // Before any server runs, the class is not registered anywhere.
    EXPECT_EQ(create(CLSID_Counter, &hr), nullptr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);

    ChildProcess server({kServer}, ChildOptions::Server());
    // The "ready" line orders the activation after the server's registration; without it the
    // create could race the registration.
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);
    LONG pid = 0;
    EXPECT_EQ(counter->ProcessId(&pid), S_OK);
    // A pid equal to the child's shows that the object lives in the server, not in this process.
    EXPECT_EQ(pid, server.pid());

    // The server answers "revoke" with "revoked" once the class is withdrawn, so the checks below
    // cannot run before the revoke.
    server.send("revoke");
    ASSERT_EQ(server.readLine().value_or(""), "revoked");
    EXPECT_EQ(create(CLSID_Counter, &hr), nullptr);
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
    LONG total = 0;
    EXPECT_EQ(counter->Add(5, &total), S_OK) << "objects made before the revoke keep working";
    EXPECT_EQ(total, 5);
    counter->Release();
}

// The proxy and the connection keep their buffers and arrays from call to call: calls of two threads
// on one proxy, with arrays of changing shapes, each get their own values back.
TEST_F(ActivationTest, ArraysOfChangingShapesFromTwoThreadsOnOneProxyComeBackIntact) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    HRESULT hr = S_OK;
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);
    // Each round adds round % 3 rows, so the shapes cycle through side, side+1 and side+2 (side
    // 300, round 4 gives 301 x 300). Element i starts as seed + i % 1000 and must come back
    // doubled. The seeds 1 and 5000 keep the two threads' values apart, so a reply taken by the
    // wrong thread, or a buffer kept at a stale size, shows as a wrong element.
    auto caller = [counter](ULONG side, float seed) {
        for (int round = 0; round < 30; ++round) {
            const ULONG rows = side + static_cast<ULONG>(round % 3);  // a new shape every call
            com::Variant image;
            image->vt = VT_ARRAY | VT_R4;
            const SAFEARRAYBOUND bounds[] = {{rows, 0}, {side, 0}};
            image->parray = SafeArrayCreate(VT_R4, 2, bounds);
            auto* data = static_cast<float*>(image->parray->pvData);
            const std::size_t count = std::size_t{rows} * side;
            for (std::size_t i = 0; i < count; ++i) data[i] = seed + static_cast<float>(i % 1000);
            ASSERT_EQ(counter->Scale(2.0, image.get()), S_OK);
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(data[i], 2 * (seed + static_cast<float>(i % 1000))) << "element " << i;
        }
    };
    // The other thread sends 700-wide arrays seeded at 5000 while this thread sends 300-wide ones
    // seeded at 1, both through the same proxy.
    std::thread other(caller, 700, 5000.0f);
    caller(300, 1.0f);
    other.join();
    counter->Release();
}

TEST_F(ActivationTest, KilledServerGivesDisconnectedToEveryLaterCall) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    HRESULT hr = S_OK;
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);
    // The server is killed after activation. Later calls return RPC_E_DISCONNECTED and leave their
    // outputs as they were, so total stays 77.
    server.kill();
    LONG total = 77;
    EXPECT_EQ(counter->Add(1, &total), RPC_E_DISCONNECTED);
    EXPECT_EQ(total, 77);
    EXPECT_EQ(counter->put_Total(3), RPC_E_DISCONNECTED);
    IDispatch* dispatch = nullptr;
    // QueryInterface for IDispatch still succeeds after the server is dead, so it is answered on
    // this side.
    EXPECT_EQ(counter->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    dispatch->Release();
    counter->Release();
}

TEST_F(ActivationTest, OutputsAndArraysCrossTheProcessBoundary) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    HRESULT hr = S_OK;
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);

    com::Variant image;
    image->vt = VT_ARRAY | VT_R4;
    // The array holds 300 x 200 = 60000 floats with element i set to i, so after doubling, the
    // last element, 59999, must read 119998.
    const SAFEARRAYBOUND bounds[] = {{300, 0}, {200, 0}};
    image->parray = SafeArrayCreate(VT_R4, 2, bounds);
    SAFEARRAY* const callersArray = image->parray;
    for (int i = 0; i < 300 * 200; ++i) static_cast<float*>(callersArray->pvData)[i] = static_cast<float>(i);
    EXPECT_EQ(counter->Scale(2.0, image.get()), S_OK);
    EXPECT_EQ(image->parray, callersArray) << "[in,out] arrays come back into the caller's array";
    EXPECT_EQ(static_cast<float*>(callersArray->pvData)[59999], 119998.0f);

    // This is four UTF-16 units with a NUL inside. With a count of 3, Describe returns the text
    // three times (12 units) and a length of 4, so the embedded NUL must survive the trip both
    // ways.
    com::Bstr text(std::u16string_view(u"k2\0x", 4));
    FLOAT length = -1;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(counter->Describe(text.get(), 3, &length, &result), S_OK);
    EXPECT_EQ(length, 4.0f);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(com::view(result.bstrVal), std::u16string_view(u"k2\0xk2\0xk2\0x", 12));
    VariantClear(&result);

    length = -1;
    // The result is preset to a VT_I2 of 9, so any write by a failed call would show.
    result.vt = VT_I2;
    result.iVal = 9;
    EXPECT_EQ(counter->Describe(text.get(), -1, &length, &result), E_INVALIDARG);
    EXPECT_EQ(length, -1.0f) << "an output the callee never wrote stays untouched";
    EXPECT_EQ(result.vt, VT_I2);
    EXPECT_EQ(result.iVal, 9);

    // A null out-pointer is refused with E_POINTER.
    EXPECT_EQ(counter->Add(1, nullptr), E_POINTER);
    counter->Release();
}

TEST_F(ActivationTest, ClosingTheLastReferenceReleasesTheServersObject) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    HRESULT hr = S_OK;
    ICounter* first = create(CLSID_Counter, &hr);
    ICounter* second = create(CLSID_Counter, &hr);
    ASSERT_TRUE(first && second);
    // The server answers "alive" with the number of its Counter objects still alive; two
    // activations give "2".
    server.send("alive");
    EXPECT_EQ(server.readLine().value_or(""), "2");
    IUnknown* extra = nullptr;
    // The extra IUnknown reference keeps the first object alive after its ICounter is released, so
    // the count must stay at 2.
    first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&extra));
    first->Release();
    server.send("alive");
    EXPECT_EQ(server.readLine().value_or(""), "2") << "a reference is still held";
    extra->Release();
    second->Release();
    std::string alive;
    // The count is polled because the last release may reach the server only after Release has
    // returned here.
    EXPECT_TRUE(WaitUntil([&] {  // the server notices the close soon
        server.send("alive");
        alive = server.readLine().value_or("");
        return alive == "0";
    })) << alive;
}

TEST_F(ActivationTest, InProcessModuleForwardsActivationToTheLocalServer) {
    // One literal: GCC 12 warns falsely (-Warray-bounds) on the inlined string + of a literal.
    const std::string module = T4_BINARY_DIR "/platform/com/libcom_test_forwarding_module.so";
    // This points the class's InprocServer32 at the forwarding module in the machine part of the
    // registry. An in-process activation then loads that module, which can succeed only while a
    // local server has the class registered.
    ASSERT_EQ(com::registry::edit(com::registry::Part::Machine,
                                  [&](com::registry::Hive& hive) {
                                      hive.setValue(
                                          "CLSID\\" + com::toString(CLSID_Counter) + "\\InprocServer32", "",
                                          module);
                                      return true;
                                  }),
              S_OK);
    HRESULT hr = S_OK;
    ICounter* counter = nullptr;
    hr = CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                          reinterpret_cast<void**>(&counter));
    EXPECT_EQ(hr, REGDB_E_CLASSNOTREG) << "no local server runs yet";
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    hr = CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter,
                          reinterpret_cast<void**>(&counter));
    ASSERT_EQ(hr, S_OK);
    LONG pid = 0;
    EXPECT_EQ(counter->ProcessId(&pid), S_OK);
    EXPECT_EQ(pid, server.pid()) << "the object lives in the server";
    counter->Release();
}

TEST_F(ActivationTest, MalformedMessagesEndOnlyTheirOwnConnection) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    // Each message goes out on a fresh raw connection to the class socket. The write side is then
    // shut, so the server sees the end of the input.
    const std::vector<std::vector<std::uint8_t>> garbage = {
        {0xFF, 0xFF, 0xFF, 0x7F},  // a length far above the limit
        {0x10, 0, 0, 0, 3, 1, 2},  // a length longer than what follows
        {0x02, 0, 0, 0, 9, 9},     // an unknown operation
        {0x11, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};  // no object yet
    for (const auto& bytes : garbage) {
        const int fd = com::connectTo(com::classSocketName(CLSID_Counter));
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        shutdown(fd, SHUT_WR);
        char reply;
        EXPECT_EQ(read(fd, &reply, 1), 0) << "the server closes the connection";
        close(fd);
    }
    HRESULT hr = S_OK;
    // After every bad connection was closed, a normal activation and call still work, so the
    // server as a whole kept running.
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);
    LONG total = 0;
    EXPECT_EQ(counter->Add(2, &total), S_OK);
    EXPECT_EQ(total, 2);
    counter->Release();
}

// A local server serves at most 64 connections of a class at once, each with a thread of its own: with 64
// idle connections of this user held open, the next activation is refused at once, and one closed makes room.
TEST_F(ActivationTest, WithSixtyFourIdleConnectionsHeldTheNextActivationIsRefusedAtOnce) {
    constexpr int kConnectionsPerClass = 64;
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    std::vector<int> idle;
    // These connections are opened raw and never sent anything, so each one holds one of the
    // class's 64 slots without a call.
    for (int i = 0; i < kConnectionsPerClass; ++i) {
        const int fd = com::connectTo(com::classSocketName(CLSID_Counter));
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    HRESULT hr = S_OK;
    {
        // Refused at once, not after a wait for a free connection: a wait would end at this limit.
        const com::CallTimeout limit(std::chrono::seconds(20));
        EXPECT_EQ(create(CLSID_Counter, &hr), nullptr);
    }
    // A full server's refusal reaches the caller as E_OUTOFMEMORY.
    EXPECT_EQ(hr, E_OUTOFMEMORY);

    // Closing one connection frees a slot. The server notices asynchronously, so the activation is
    // retried until it succeeds.
    close(idle.back());
    idle.pop_back();
    ICounter* counter = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        counter = create(CLSID_Counter, &hr);
        return counter != nullptr;
    }));
    if (counter) counter->Release();
    for (const int fd : idle) close(fd);
}

// DISPID 2 is the Total property. A put through the proxy's IDispatch followed by get_Total
// through the virtual table returning 1234 shows that both paths reach the same member.
TEST_F(ActivationTest, DispatchThroughAProxyUsesTheSameTable) {
    ChildProcess server({kServer}, ChildOptions::Server());
    ASSERT_EQ(server.readLine().value_or("").substr(0, 5), "ready");
    IDispatch* dispatch = nullptr;
    IUnknown* unknown = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&unknown)),
              S_OK);
    ASSERT_EQ(OleRun(unknown), S_OK);
    ICounter* counter = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    unknown->Release();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = 1234;
    DISPID named = DISPID_PROPERTYPUT;
    // There is one argument and one named argument, the DISPID_PROPERTYPUT id that a property put
    // requires.
    DISPPARAMS put{&value, &named, 1, 1};
    EXPECT_EQ(dispatch->Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    LONG total = 0;
    EXPECT_EQ(counter->get_Total(&total), S_OK);
    EXPECT_EQ(total, 1234);
    dispatch->Release();
    counter->Release();
}

TEST_F(ActivationTest, ApartmentClassRunsItsCallsOnTheRegisteringThread) {
    // Marking the apartment class "Apartment" in the registry makes its calls run on the thread
    // that registered it.
    ASSERT_EQ(com::registry::edit(com::registry::Part::Machine,
                                  [](com::registry::Hive& hive) {
                                      hive.setValue("CLSID\\" + com::toString(CLSID_ApartmentCounter) +
                                                        "\\InprocServer32",
                                                    "ThreadingModel", "Apartment");
                                      return true;
                                  }),
              S_OK);
    // In "apartment" mode the server prints "ready " followed by the tag of its registering
    // thread, which is compared with the tags the calls report.
    ChildProcess server({kServer, "apartment"}, ChildOptions::Server());
    const std::string ready = server.readLine().value_or("");
    ASSERT_EQ(ready.substr(0, 6), "ready ");
    HRESULT hr = S_OK;
    ICounter* apartment = create(CLSID_ApartmentCounter, &hr);
    ICounter* free = create(CLSID_Counter, &hr);
    ASSERT_TRUE(apartment && free);
    LONG tagA = 0, tagB = 0, tagFree = 0;
    EXPECT_EQ(apartment->ThreadTag(&tagA), S_OK);
    EXPECT_EQ(apartment->ThreadTag(&tagB), S_OK);
    EXPECT_EQ(free->ThreadTag(&tagFree), S_OK);
    EXPECT_EQ(std::to_string(tagA), ready.substr(6));
    // Two calls on the apartment object report the same thread, the registering one. The
    // free-threaded object reports a different one.
    EXPECT_EQ(tagA, tagB);
    EXPECT_NE(tagFree, tagA);
    apartment->Release();
    free->Release();
}

TEST_F(ActivationTest, ClassRegisteredInThisProcessIsHandedBackDirectly) {
    // This registers the class object in this process. A second registration of the same CLSID is
    // refused with CO_E_OBJISREG.
    auto* factory = com::ClassFactory<Counter>::create();
    DWORD cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    DWORD second = 0;
    EXPECT_EQ(CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &second),
              CO_E_OBJISREG);
    HRESULT hr = S_OK;
    const int before = Counter::alive;
    // Activation of a class registered here hands back the Counter itself. Counter::alive rises by
    // one and the dynamic_cast succeeds, so no proxy is involved.
    ICounter* counter = create(CLSID_Counter, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(Counter::alive, before + 1) << "the object lives in this process";
    EXPECT_EQ(dynamic_cast<Counter*>(counter) != nullptr, true);
    IUnknown* aggregate = nullptr;
    // Passing counter as the outer unknown asks for aggregation, which the factory refuses.
    EXPECT_EQ(CoCreateInstance(CLSID_Counter, counter, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&aggregate)),
              CLASS_E_NOAGGREGATION);
    counter->Release();
    EXPECT_EQ(Counter::alive, before);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    // A cookie is valid once: revoking it a second time gives E_INVALIDARG.
    EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
    factory->Release();
}

// Counts the entries of /proc/self/task, one for each thread of this process.
std::size_t threadsOfThisProcess() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator{}));
}

// A revoked class's objects are served on until the thread that registered it uninitialises COM;
// then they are released, their clients disconnected and their threads joined.
TEST_F(ActivationTest, UninitialisingAfterTheRevokeEndsTheConnectedObjectsAndJoinsTheirThreads) {
    std::thread([] {}).join();  // a runtime that adds a thread of its own with the first one has it now
    const std::size_t threadsBefore = threadsOfThisProcess();
    const int aliveBefore = Counter::alive;
    std::promise<void> registered, connected;
    // The server thread registers the class, signals, waits until the test has made a call, then
    // revokes. It uninitialises COM before releasing the factory.
    std::thread server([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        auto* factory = com::ClassFactory<Counter>::create();
        DWORD cookie = 0;
        CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        registered.set_value();
        connected.get_future().wait();
        CoRevokeClassObject(cookie);
        CoUninitialize();
        factory->Release();
    });
    registered.get_future().wait();
    ICounter* counter = nullptr;
    // The call below makes one Counter on the server side, as Counter::alive confirms.
    ASSERT_EQ(com::connectObject(CLSID_Counter, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    LONG total = 0;
    EXPECT_EQ(counter->Add(2, &total), S_OK);
    EXPECT_EQ(Counter::alive, aliveBefore + 1);
    connected.set_value();
    server.join();
    // The server thread's CoUninitialize must have joined every connection thread, so the count
    // returns to the one taken before.
    EXPECT_EQ(threadsOfThisProcess(), threadsBefore) << "no thread of the server outlives it";
    EXPECT_EQ(Counter::alive, aliveBefore) << "the connected object was released";
    EXPECT_EQ(counter->Add(1, &total), RPC_E_DISCONNECTED);
    counter->Release();
}

TEST(ActivationWithoutInitTest, RuntimeCallsNeedCoInitialize) {
    // This runs on a fresh thread, since the fixture-less test thread's COM state must be
    // untouched. A second CoInitialize gives S_FALSE and asking for the multithreaded apartment
    // then gives RPC_E_CHANGED_MODE. The two CoUninitialize calls balance the two successful
    // initialisations.
    std::thread([] {
        void* object = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Counter, nullptr, CLSCTX_ALL, IID_ICounter, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

}  // namespace
