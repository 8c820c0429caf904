/*
 * Runs the two bare server shapes, each in a forked process. Each shape listens on a loopback
 * port, reports that port through the report callback, and reads one whole camera command per
 * request. It answers with a side x side float image through the EM chunk protocol. CopyThenSend
 * copies the image into a shared memfd mapping on every request and sends it from there.
 * WidenWhileSending needs a second process, StreamCounts, which sends one image of 16-bit counts
 * for each request byte. It widens each received piece to floats while a sender thread, woken
 * through a mutex and condition variable, sends each chunk once all its bytes are widened.
 */
#include "BareShapes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Socket.h"
#include "protocol/CameraCommand.h"
#include "protocol/CameraReply.h"

namespace bench {
namespace {

// The deadline for each chunk together with its acknowledgement, handed to SendEmImage and
// SendEmChunk.
constexpr auto kChunkLimit = std::chrono::seconds(60);
// The receive loop takes only whole pieces: for side 512 the counts are 512 * 512 * 2 = 524288
// bytes, exactly 4 pieces.
constexpr size_t kCountsPiece = 131072;  // as the DE client library receives them

// Multiplies in size_t so that a large side cannot overflow int: side 512 gives 262144 pixels.
size_t PixelsOf(int side) {
    return static_cast<size_t>(side) * static_cast<size_t>(side);
}

// Serves every EM request on a loopback port with `answer`, one connection at a time.
template <class Answer>
void ServeEmRequests(const ForkedServer::Report& report, Answer answer) {
    // Port 0 lets the kernel pick a free port, and a failed listen reports 0 so that the parent
    // sees no port.
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    report(listener.valid() ? listener.port() : 0);
    for (;;) {
        // A failed accept ends the serve function, after which the forked child exits.
        platform::TcpSocket connection = listener.accept();
        if (!connection.valid()) return;
        connection.setNoDelay();
        CameraCommandBytes command;
        // The command is read whole but never decoded, so any full 32-byte command gets the image.
        // A short read skips the answer and the loop waits for the next connection.
        if (connection.receiveExactly(command.data(), command.size())) answer(connection);
    }
}

// The copy runs on the sending thread here, where the plug-in's runs in the camera host: the same bytes are
// written just before they leave.
void CopyThenSend(int side, const ForkedServer::Report& report) {
    // For side 512: 262144 floats * 4 = 1048576 bytes.
    const size_t bytes = PixelsOf(side) * sizeof(float);
    const std::vector<float> camera(PixelsOf(side), 1.0f);
    // An anonymous memory file, sized by ftruncate and mapped MAP_SHARED, stands in for memory
    // shared with another process.
    const int memory = memfd_create("bare-shared-image", 0);
    void* view = memory >= 0 && ftruncate(memory, static_cast<off_t>(bytes)) == 0
                     ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0)
                     : MAP_FAILED;
    // Any failure in creating, sizing or mapping the file reports port 0 and ends this process's
    // serving.
    if (view == MAP_FAILED) return report(0);
    auto* shared = static_cast<float*>(view);
    // Zeroing touches every page of the mapping once, before the first request arrives.
    std::memset(shared, 0, bytes);
    ServeEmRequests(report, [&](platform::TcpSocket& connection) {
        // The copy happens inside each request, so its cost is part of every timed image.
        std::memcpy(shared, camera.data(), bytes);
        SendEmImage(connection, shared, {side, side}, kChunkLimit);
    });
}

// The DE server's side: the counts of one image for every byte that arrives.
void StreamCounts(int side, const ForkedServer::Report& report) {
    // Each pixel holds its own index, wrapping at 65536.
    std::vector<uint16_t> counts(PixelsOf(side));
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = static_cast<uint16_t>(i);
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    report(listener.valid() ? listener.port() : 0);
    // Only one connection is accepted: the widening server's source, which stays connected across
    // all its requests.
    platform::TcpSocket connection = listener.accept();
    uint8_t request = 0;
    // Each request byte makes the process send one whole image of counts; the loop ends when
    // either the receive or the send fails.
    while (connection.receiveExactly(&request, 1) &&
           connection.sendAll(counts.data(), counts.size() * sizeof(uint16_t))) {
    }
}

// The source connection and both buffers are made once and reused for every request on this port.
void WidenWhileSending(int side, uint16_t countsPort, const ForkedServer::Report& report) {
    const size_t pixels = PixelsOf(side);
    std::vector<uint16_t> counts(pixels);
    std::vector<float> image(pixels, 0.0f);
    platform::TcpSocket source = platform::TcpSocket::connect("127.0.0.1", countsPort);
    ServeEmRequests(report, [&](platform::TcpSocket& connection) {
        std::mutex mutex;
        std::condition_variable readyChanged;
        // Counts pixels, so the sender multiplies by sizeof(float) before comparing it with byte
        // offsets.
        size_t ready = 0;  // pixels widened, guarded by mutex
        std::thread sender([&] {
            const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
            const auto total = static_cast<int64_t>(pixels * sizeof(float));
            // The end of chunk k is k * kEmChunkBytes plus that chunk's length, which is the byte
            // the widening must reach first.
            for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
                const auto end =
                    static_cast<size_t>(k * static_cast<int64_t>(kEmChunkBytes) + EmChunkLength(total, k));
                {
                    std::unique_lock lock(mutex);
                    // The predicate is rechecked after each wake-up, so the wait holds until
                    // enough pixels are widened, whatever the order of notifications.
                    readyChanged.wait(lock, [&] { return ready * sizeof(float) >= end; });
                }
                if (!SendEmChunk(connection, bytes, total, k, kChunkLimit)) return;
            }
        });
        // This one byte asks StreamCounts for the next image.
        const uint8_t request = 1;
        source.sendAll(&request, 1);
        auto* target = reinterpret_cast<uint8_t*>(counts.data());
        for (size_t received = 0; received < pixels * sizeof(uint16_t); received += kCountsPiece) {
            // On a failed receive, shutdownBoth makes the sender's pending send or acknowledgement
            // fail. Setting ready to all pixels releases its wait, so that join cannot block.
            if (!source.receiveExactly(target + received, kCountsPiece)) {
                connection.shutdownBoth();  // the sender's chunk or acknowledgement fails at once
                std::lock_guard lock(mutex);
                ready = pixels;
                break;
            }
            // Each 131072-byte piece is 65536 pixels: the second piece, with received = 131072,
            // widens pixels 65536 through 131071.
            const size_t from = received / sizeof(uint16_t);
            const size_t to = (received + kCountsPiece) / sizeof(uint16_t);
            for (size_t i = from; i < to; ++i) image[i] = static_cast<float>(counts[i]);
            {
                std::lock_guard lock(mutex);
                ready = to;
            }
            // The notification follows the unlock, so the woken sender does not block on the mutex
            // at once.
            readyChanged.notify_one();
        }
        // This covers the break path, where ready was raised without a notification.
        readyChanged.notify_one();
        sender.join();
    });
}

}  // namespace

// The server is forked when this object is constructed, so it exists before any benchmark thread
// starts.
BareCopyThenSend::BareCopyThenSend(int side)
    : server_([side](const ForkedServer::Report& report) { CopyThenSend(side, report); }) {}

// counts_ is declared before server_, so it is forked first, and its port is known when server_'s
// lambda captures counts_.port().
BareWidenWhileSending::BareWidenWhileSending(int side)
    : counts_([side](const ForkedServer::Report& report) { StreamCounts(side, report); }),
      server_([side, countsPort = counts_.port()](const ForkedServer::Report& report) {
          WidenWhileSending(side, countsPort, report);
      }) {}

}  // namespace bench
