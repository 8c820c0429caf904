/*
 * Client end of the DE wire protocol over two TCP connections. connect reads the session hello on
 * the command connection, echoes it on the image connection and waits for kJoined. Every request
 * goes through Connection::call, which sends a length-prefixed message, waits for the reply and
 * strips its result byte. A transport fault closes both sockets, so later calls fail at once until
 * connect is called again. getImage asks on the command connection, then reads the pixels from the
 * image connection, whole or in pieces reported to a callback. The time limits are process-wide
 * atomics replaced by SetDeClientLimits.
 */
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "DeInterface.Win32.h"
#include "outside/declient/ClientLimits.h"
#include "outside/declient/DeWire.h"
#include "platform/win/SocketRecord.h"

namespace {

// Each call, sent and answered, and each image (SetDeClientLimits).
std::atomic<int64_t> callTimeMs{DeClientLimits().call.count()};
// Atomic, so the limits can be set on one thread while calls run on another without a data race.
std::atomic<int64_t> imageTimeMs{DeClientLimits().image.count()};

// Read afresh at each call, so a new limit applies to the next call.
std::chrono::milliseconds CallTime() {
    return std::chrono::milliseconds(callTimeMs.load());
}
std::chrono::milliseconds ImageTime() {
    return std::chrono::milliseconds(imageTimeMs.load());
}

// The pieces an image is received in when the caller follows its arrival.
constexpr unsigned int kImagePiece = 131072;

// The whole text as a number; value is left as it was otherwise.
template <typename T>
bool ParseWhole(const std::string& text, T& value) {
    // Parsed into a temporary so value keeps its old contents on failure.
    T parsed{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Rejects empty text and trailing characters: "12x" stops at x and fails; from_chars also
    // refuses leading spaces and a '+'.
    if (error != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

}  // namespace

// Calls already running keep the limits they read.
void SetDeClientLimits(const DeClientLimits& limits) {
    callTimeMs = limits.call.count();
    imageTimeMs = limits.image.count();
}

// Owns both sockets; broken() closes both together.
struct DeInterfaceWin32::Connection {
    platform::TcpSocket command;
    platform::TcpSocket image;

    // The reply's payload after its result byte; nothing when the call failed or the connection broke, in
    // which case the connection is closed, so that every later call fails at once.
    std::optional<de::Message> call(const de::Message& request) {
        // One deadline covers sending and the arrival of the reply's length; the payload then gets
        // callTime of its own, so a call can take up to about twice callTime.
        const std::chrono::milliseconds callTime = CallTime();
        const platform::Deadline deadline = platform::DeadlineAfter(callTime);
        if (!command.valid() || !de::SendMessage(command, request, deadline)) return broken();
        auto reply = de::ReceiveMessage(command, deadline, callTime);
        if (!reply) return broken();
        // A reply without even a result byte counts as a broken connection.
        const auto result = reply->readU8();
        if (!result) return broken();
        // A result other than 1 is a refusal: the call fails, but the connection stays open.
        if (*result != 1) return std::nullopt;
        return reply;
    }

    // Returns nullopt_t so that call can return broken() directly.
    std::nullopt_t broken() {
        command.close();
        image.close();
        return std::nullopt;
    }
};

DeInterfaceWin32::DeInterfaceWin32() = default;
DeInterfaceWin32::~DeInterfaceWin32() = default;

bool DeInterfaceWin32::connect(const char* address, int commandPort, int imagePort) {
    // Any old connection is dropped first, so a failed connect leaves none open.
    connection_.reset();
    if (address == nullptr || commandPort <= 0 || commandPort > 65535 || imagePort <= 0 ||
        imagePort > 65535) {
        return false;
    }
    auto connection = std::make_unique<Connection>();
    // A single deadline bounds the hello and the join on both connections.
    const platform::Deadline deadline = platform::DeadlineAfter(CallTime());
    connection->command = platform::TcpSocket::connect(address, static_cast<uint16_t>(commandPort));
    uint8_t hello[de::kHelloSize];
    // The server's first bytes on the command connection are the kHelloSize hello naming the
    // session.
    if (!connection->command.valid() || !connection->command.receiveExactly(hello, sizeof hello, deadline)) {
        return false;
    }
    connection->image = platform::TcpSocket::connect(address, static_cast<uint16_t>(imagePort));
    uint8_t joined = 0;
    // The image connection echoes the hello to join that session, and the server confirms with the
    // single byte kJoined.
    if (!connection->image.valid() || !connection->image.sendAll(hello, sizeof hello, deadline) ||
        !connection->image.receiveExactly(&joined, 1, deadline) || joined != de::kJoined) {
        return false;
    }
    // Stored only once both connections are joined.
    connection_ = std::move(connection);
    return true;
}

bool DeInterfaceWin32::close() {
    // Reports whether a connection was open before closing it.
    const bool open = connection_ != nullptr;
    connection_.reset();
    return open;
}

bool DeInterfaceWin32::getCameraNames(std::vector<std::string>& names) {
    if (!connection_) return false;
    auto reply = connection_->call(de::Message().u8(static_cast<uint8_t>(de::Op::Names)));
    if (!reply) return false;
    // names is replaced only after the count and every name have been read; on any short field it
    // is left unchanged.
    const auto count = reply->readU32();
    if (!count) return false;
    std::vector<std::string> read;
    for (uint32_t i = 0; i < *count; ++i) {
        auto name = reply->readText();
        if (!name) return false;
        read.push_back(std::move(*name));
    }
    names = std::move(read);
    return true;
}

bool DeInterfaceWin32::setCameraName(const char* name) {
    if (!connection_ || name == nullptr) return false;
    return connection_->call(de::Message().u8(static_cast<uint8_t>(de::Op::SetCamera)).text(name))
        .has_value();
}

bool DeInterfaceWin32::setProperty(const char* name, const char* value) {
    if (!connection_ || name == nullptr || value == nullptr) return false;
    return connection_
        ->call(de::Message().u8(static_cast<uint8_t>(de::Op::SetProperty)).text(name).text(value))
        .has_value();
}

bool DeInterfaceWin32::getProperty(std::string name, std::string& value) {
    if (!connection_) return false;
    // On failure value keeps its old contents.
    auto reply = connection_->call(de::Message().u8(static_cast<uint8_t>(de::Op::GetProperty)).text(name));
    if (!reply) return false;
    auto text = reply->readText();
    if (!text) return false;
    value = std::move(*text);
    return true;
}

bool DeInterfaceWin32::getTypedProperty(std::string name, int& value) {
    std::string text;
    // The whole text must be an integer: "12" succeeds, "12.5" fails.
    return getProperty(std::move(name), text) && ParseWhole(text, value);
}

bool DeInterfaceWin32::getTypedProperty(std::string name, float& value) {
    std::string text;
    // from_chars accepts "inf" and "nan", so those are rejected after parsing.
    return getProperty(std::move(name), text) && ParseWhole(text, value) && std::isfinite(value);
}

bool DeInterfaceWin32::getImage(void* buffer, unsigned int bytes) {
    // Without a callback the pixels are read in one piece.
    return getImage(buffer, bytes, {});
}

bool DeInterfaceWin32::getImage(void* buffer, unsigned int bytes,
                                const std::function<void(unsigned int arrived)>& arrived) {
    if (!connection_ || buffer == nullptr) return false;
    // The request carries the size the caller expects; the reply repeats the server's size.
    auto reply = connection_->call(de::Message().u8(static_cast<uint8_t>(de::Op::GetImage)).u32(bytes));
    if (!reply) return false;
    const auto size = reply->readU32();
    // The server sends the pixels only for a request of the image's size; anything else is a broken server.
    if (!size || *size != bytes) {
        // Closes both connections, as for any broken reply, so later calls fail at once.
        connection_->broken();
        return false;
    }
    // One deadline for all the pixels, starting once the reply has arrived.
    const platform::Deadline deadline = platform::DeadlineAfter(ImageTime());
    auto* target = static_cast<uint8_t*>(buffer);
    // With a callback, 2,000,000 bytes arrive as 15 pieces of 131072 (1,966,080) and one of
    // 33,920, reported 16 times.
    const unsigned int piece = arrived ? kImagePiece : bytes;
    for (unsigned int received = 0; received < bytes;) {
        const unsigned int length = std::min(piece, bytes - received);
        // On a short read the buffer holds only part of the image and the connection is closed.
        if (!connection_->image.receiveExactly(target + received, length, deadline)) {
            connection_->broken();
            return false;
        }
        received += length;
        if (arrived) arrived(received);
    }
    return true;
}
