/*
 * Test helpers for the Orvane server. They write MRC files with a bare header and filler data, and
 * copy the built Orvane binary, optionally with a replacement library, into a test folder. They
 * also send notices to a listener on the loopback address, either in timed pieces or whole while
 * waiting for the listener to close, and count this process's open descriptors. Each helper stands
 * alone and shares no state with the others.
 */
#include "testsupport/OrvaneTest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/win/Socket.h"
#include "protocol/CtfFindMessage.h"

// The 1024-byte header starts zeroed. The data size is independent of nx, ny and mode, so a test
// can make a file whose data is shorter or longer than its header claims.
void WriteRawMrc(const std::string& path, int32_t nx, int32_t ny, int32_t mode, size_t dataBytes) {
    // Every data byte is 0x11.
    std::vector<char> bytes(1024 + dataBytes, static_cast<char>(0x11));
    std::fill(bytes.begin(), bytes.begin() + 1024, 0);
    // These are nx, ny, a section count of 1 and the mode, at offsets 0, 4, 8 and 12.
    const int32_t fields[4] = {nx, ny, 1, mode};
    for (int f = 0; f < 4; ++f) {
        // Each value is written little-endian whatever the host's byte order, so nx = 256 gives
        // the bytes 00 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes[f * 4 + i] = static_cast<char>(static_cast<uint32_t>(fields[f]) >> (8 * i));
    }
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string BuiltOrvane() {
    // The build directory macro and the literal are joined into one string at compile time.
    return T4_BINARY_DIR "/ctfserver/Orvane";
}

std::filesystem::path PrepareOrvaneFolder(const TemporaryFolder& folder, const std::string& library) {
    std::filesystem::path bin = folder.File("bin");
    std::filesystem::create_directories(bin);
    // By default copy_file throws if the target already exists, so each folder can be prepared
    // only once.
    std::filesystem::copy_file(BuiltOrvane(), bin / "Orvane");
    if (!library.empty()) std::filesystem::copy_file(library, bin / "libctffind33.so");
    return bin;
}

// The sum of `pieces` must not exceed the size of `bytes`, because each piece is sent from the
// running offset.
bool SendPieces(uint16_t port, const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces) {
    auto socket = platform::TcpSocket::connect("127.0.0.1", port);
    if (!socket.valid()) return false;
    // Disabling Nagle's algorithm keeps the kernel from holding back a small piece to merge it
    // with the next.
    socket.setNoDelay();
    size_t offset = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        // A pause between pieces lets each arrive on its own.
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!socket.sendAll(bytes.data() + offset, pieces[i])) return false;
        offset += pieces[i];
    }
    return true;
}

bool SendAndAwaitClose(uint16_t port, const std::vector<uint8_t>& bytes) {
    auto socket = platform::TcpSocket::connect("127.0.0.1", port);
    if (!socket.valid() || !socket.sendAll(bytes.data(), bytes.size())) return false;
    socket.setReceiveTimeout(std::chrono::seconds(60));
    uint8_t byte;
    // A single recv is enough: 0 means the peer closed in order. Receiving a byte, or a timeout
    // after 60 seconds, counts as not closed.
    const ssize_t got = ::recv(socket.fd(), &byte, 1, 0);
    // A reset from the peer also means the listener dropped the connection.
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

std::vector<uint8_t> NoticeBytes(const std::string& path, double drift) {
    CtfFindMessage message;
    // A path longer than kPathBytes is cut to that length, and no terminator is added when it
    // fills the field.
    std::copy(path.begin(), path.begin() + std::min(path.size(), CtfFindMessage::kPathBytes), message.path);
    message.drift = drift;
    auto bytes = message.Encode();
    return {bytes.begin(), bytes.end()};
}

int OpenDescriptors() {
    int count = 0;
    // The count includes the descriptor the directory iterator itself holds open on /proc/self/fd.
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}
