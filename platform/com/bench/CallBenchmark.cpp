// Cost of one call and of a 16 MiB [in,out] array across processes, each beside its baseline in
// one process (a direct virtual call, and the two copies any transfer needs).

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/Com.h"
#include "platform/com/DualObject.h"
#include "testsupport/PrivateIpcNamespace.h"

// Describes IEcho for T4_COM_DUAL_INTERFACE: Ping takes a LONG and returns one, and Touch passes a
// VARIANT in both directions.
#define T4_BENCH_IECHO(X)                      \
    X(method, Ping, 1, In<LONG>, RetVal<LONG>) \
    X(method, Touch, 2, InOut<VARIANT>)

T4_COM_DUAL_INTERFACE(IEcho, "0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5", T4_BENCH_IECHO)

namespace {

constexpr CLSID CLSID_Echo = com::guid("{0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D6}");
// 16 MiB of floats, or 4,194,304 elements.
constexpr ULONG kArrayFloats = (16u << 20) / sizeof(float);

class Echo final : public com::DualObject<IEcho> {
public:
    HRESULT Ping(LONG value, LONG* result) override {
        *result = value + 1;
        return S_OK;
    }
    HRESULT Touch(VARIANT* image) override {
        // Changes one element, so the array has to come back modified while the server does almost
        // no work.
        static_cast<float*>(image->parray->pvData)[0] += 1;
        return S_OK;
    }
};

IEcho* remote = nullptr;
IEcho* local = nullptr;

void callInProcess(benchmark::State& state) {
    LONG result = 0;
    for (auto _ : state) {
        local->Ping(1, &result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(callInProcess);

void callAcrossProcesses(benchmark::State& state) {
    LONG result = 0;
    for (auto _ : state) {
        if (remote->Ping(1, &result) != S_OK) state.SkipWithError("call failed");
    }
}
// Real time, because the work happens in the server process, which this thread's CPU time would
// miss.
BENCHMARK(callAcrossProcesses)->UseRealTime();

void arrayCopiesInProcess(benchmark::State& state) {
    std::vector<float> a(kArrayFloats, 1.0f), b(kArrayFloats);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size() * sizeof(float));
        std::memcpy(a.data(), b.data(), a.size() * sizeof(float));
        benchmark::ClobberMemory();
    }
    // Counts 16 MiB per iteration, the array size once, the same as the cross-process benchmark.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (16 << 20));
}
BENCHMARK(arrayCopiesInProcess)->UseRealTime();

void arrayInOutAcrossProcesses(benchmark::State& state) {
    com::Variant image;
    // 4096 × 1024 floats, the 16 MiB of kArrayFloats in two dimensions.
    const SAFEARRAYBOUND bounds[] = {{4096, 0}, {kArrayFloats / 4096, 0}};
    // Created once, outside the loop, so every call passes the same caller array.
    image->parray = SafeArrayCreate(VT_R4, 2, bounds);
    image->vt = VT_ARRAY | VT_R4;
    for (auto _ : state) {
        if (remote->Touch(image.get()) != S_OK) state.SkipWithError("call failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (16 << 20));
}
BENCHMARK(arrayInOutAcrossProcesses)->UseRealTime();

// The server: registers Echo and serves until the benchmark process closes the pipe.
[[noreturn]] void serve(int readyFd, int stopFd) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    auto* factory = com::ClassFactory<Echo>::create();
    DWORD cookie = 0;
    const char status = SUCCEEDED(CoRegisterClassObject(CLSID_Echo, factory, CLSCTX_LOCAL_SERVER,
                                                        REGCLS_MULTIPLEUSE, &cookie))
                            ? 1
                            : 0;
    // A status of 1 tells the parent the class is registered before it tries to create an
    // instance.
    [[maybe_unused]] auto w = write(readyFd, &status, 1);
    char c;
    // Blocks until the parent writes to or closes its end of the stop pipe.
    [[maybe_unused]] auto r = read(stopFd, &c, 1);
    // _exit skips the atexit handlers and static destructors inherited from the forked parent.
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    UsePrivateIpcNamespace("bench");
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return 1;
    // Forked before either process initialises COM, so each process sets up its own.
    const pid_t child = fork();
    if (child == 0) {
        close(stop[1]);  // so that the parent's close ends the server's read
        serve(ready[1], stop[0]);
    }
    close(stop[0]);
    char status = 0;
    // Waits for the child's status; a closed pipe or a failed registration ends the run with 1.
    if (read(ready[0], &status, 1) != 1 || status != 1) return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // The same object type, called directly with no marshalling, as the baseline.
    local = new Echo;
    if (FAILED(CoCreateInstance(CLSID_Echo, nullptr, CLSCTX_LOCAL_SERVER, IID_IEcho,
                                reinterpret_cast<void**>(&remote)))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    remote->Release();
    local->Release();
    // Closing the stop pipe ends the server's read, and waitpid then reaps the child.
    close(stop[1]);
    waitpid(child, nullptr, 0);
    return 0;
}
