/*
 * Serves the DE protocol on two ports: each command connection becomes a session that picks a
 * camera and sets or reads its properties, and a connection on the image port joins that session
 * with the id from the hello and carries the pixels. The server's mutex guards the cameras,
 * faults, session table and call log; a session's own mutex guards its image socket. An image
 * request succeeds only after the join, and the injected faults change property reads and image
 * lengths, refuse properties, or drop connections.
 */
#include "sim/de20/DeServer.h"

#include <cinttypes>
#include <cstdio>

#include "platform/win/SocketRecord.h"
#include "sim/vmic/Hash.h"

namespace de {
namespace {

// Given to PortServer and to each ReceiveMessage as the wait for a request; replies get the longer
// kReplyTime.
constexpr std::chrono::milliseconds kRequestTime{5000};
constexpr std::chrono::milliseconds kReplyTime{30000};

// Every reply starts with this status byte: 1 for success, 0 for failure.
Message Result(bool ok) {
    return Message().u8(ok ? 1 : 0);
}

std::string HashText(const CameraImage& image) {
    // 16 hexadecimal digits and the terminating NUL.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64,
                  ImageHash(image.pixels.data(), image.pixels.size() * sizeof(uint16_t)));
    return hash;
}

}  // namespace

std::string DeCall::text() const {
    return method + " [" + camera + "] \"" + name + "\" \"" + value + "\" " + (ok ? "ok" : "failed");
}

uint64_t ImageHash(const void* data, size_t bytes) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    const auto* p = static_cast<const uint8_t*>(data);
    // Each byte is XORed in and then multiplied, wrapping modulo 2^64.
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 0x100000001b3ULL;
    return hash;
}

DeServer::DeServer(const vmic::Config& config, vmic::StateSource& state) : config_(config), state_(state) {}

bool DeServer::start(const DeServerOptions& options) {
    options_ = options;
    // The cameras exist before either port opens; with equal names, camera() only ever finds the
    // first.
    for (const std::string& name : options.cameras)
        cameras_.push_back(std::make_unique<DeCamera>(name, config_));
    if (!options.logFile.empty()) {
        // Appends; a log file that cannot open fails start before any port opens.
        logFile_.open(options.logFile, std::ios::app);
        if (!logFile_) return false;
    }
    if (!command_.start(options.address, options.commandPort, kRequestTime,
                        [this](platform::TcpSocket& c, platform::Deadline) { serveSession(c); })) {
        return false;
    }
    if (!image_.start(options.address, options.imagePort, kRequestTime,
                      [this](platform::TcpSocket& c, platform::Deadline d) { joinSession(c, d); })) {
        // The command port is closed again, so a failed start leaves no port listening.
        command_.stop();
        return false;
    }
    return true;
}

void DeServer::stop() {
    command_.stop();
    image_.stop();
}

std::vector<DeCall> DeServer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void DeServer::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void DeServer::setFaults(const DeFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void DeServer::log(DeCall call) {
    // Callers hold mutex_; endl flushes, so each line reaches the file as its call completes.
    if (logFile_.is_open()) logFile_ << call.text() << std::endl;
    calls_.push_back(std::move(call));
}

// Counts a call against the disconnect fault; when it is due, every connection is dropped instead.
bool DeServer::takeCall() {
    std::lock_guard lock(mutex_);
    // With disconnectAfter 2, calls one and two pass and leave 0; call three finds 0, drops the
    // connections, returns false and leaves -1, so later calls pass again.
    if (faults_.disconnectAfter < 0) return true;
    if (faults_.disconnectAfter-- > 0) return true;
    for (platform::TcpSocket* connection : connections_) connection->shutdownBoth();
    return false;
}

void DeServer::serveSession(platform::TcpSocket& connection) {
    Session session;
    {
        std::lock_guard lock(mutex_);
        // Mixes the counter with the Session's stack address; an image connection must present
        // this id to join.
        session.id = vmic::mix64(nextSession_++ ^ reinterpret_cast<uintptr_t>(&session));
        // The session lives on this thread's stack, so it is erased below under the same lock that
        // joinSession holds while it uses the session.
        sessions_[session.id] = &session;
        connections_.insert(&connection);
    }
    uint8_t hello[kHelloSize];
    platform::putField<uint64_t>(hello, 0, session.id);
    if (connection.sendAll(hello, sizeof hello, platform::DeadlineAfter(kReplyTime))) {
        while (auto request = ReceiveMessage(connection, std::nullopt, kRequestTime)) {
            // The session ends when no request arrives in time, the disconnect fault fires, or
            // answer refuses a request.
            if (!takeCall() || !answer(session, connection, *request)) break;
        }
    }
    std::lock_guard lock(mutex_);
    sessions_.erase(session.id);
    connections_.erase(&connection);
}

void DeServer::joinSession(platform::TcpSocket& connection, platform::Deadline deadline) {
    uint8_t id[kHelloSize];
    if (!connection.receiveExactly(id, sizeof id, deadline)) return;
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(platform::getField<uint64_t>(id, 0));
    if (found == sessions_.end()) return;
    Session& session = *found->second;
    // Nested inside mutex_, never the other way round.
    std::lock_guard sessionLock(session.mutex);
    // Only the first image connection joins; a later one gets no reply.
    if (session.image.valid()) return;
    // The socket moves into the session only after kJoined was sent.
    if (connection.sendAll(&kJoined, 1, deadline)) session.image = std::move(connection);
}

DeCamera* DeServer::camera(const std::string& name) {
    for (const auto& c : cameras_) {
        if (c->name() == name) return c.get();
    }
    return nullptr;
}

std::optional<std::string> DeServer::property(DeCamera& camera, const std::string& name) const {
    const bool sizeRead = name == "Image Size X" || name == "Image Size Y";
    // referenceSize applies only outside Normal mode and takes precedence over oversizeImage.
    if (sizeRead && faults_.referenceSize && camera.get("Exposure Mode") != "Normal") {
        return std::to_string(*faults_.referenceSize);
    }
    auto value = camera.get(name);
    // "1024" becomes "1025".
    if (sizeRead && faults_.oversizeImage && value) value = std::to_string(std::stoi(*value) + 1);
    return value;
}

bool DeServer::answer(Session& session, platform::TcpSocket& connection, Message& request) {
    const auto op = request.readU8();
    if (!op) return false;
    // Answered outside mutex_, because answerImage takes that lock itself and then writes to the
    // image connection without it.
    if (*op == static_cast<uint8_t>(Op::GetImage)) {
        const auto bytes = request.readU32();
        // A missing field or trailing bytes end the session without a reply, here and in each case
        // below.
        if (!bytes || !request.atEnd()) return false;
        return answerImage(session, connection, *bytes);
    }
    Message reply;
    {
        std::lock_guard lock(mutex_);
        // Looked up before the switch, so a SetCamera change applies from the next request on.
        DeCamera* chosen = camera(session.camera);
        switch (static_cast<Op>(*op)) {
            case Op::Names: {
                if (!request.atEnd()) return false;
                reply = Result(true).u32(static_cast<uint32_t>(cameras_.size()));
                for (const auto& c : cameras_) reply.text(c->name());
                log({"getCameraNames", session.camera, "", "", true});
                break;
            }
            case Op::SetCamera: {
                const auto name = request.readText();
                if (!name || !request.atEnd()) return false;
                const bool ok = camera(*name) != nullptr;
                if (ok) session.camera = *name;
                // Logged after the change, so a failed call names the session's previous camera.
                log({"setCameraName", session.camera, *name, "", ok});
                reply = Result(ok);
                break;
            }
            case Op::SetProperty: {
                const auto name = request.readText();
                const auto value = request.readText();
                if (!name || !value || !request.atEnd()) return false;
                // A refused property fails before the camera sees it, so the value is not stored.
                const bool ok = chosen != nullptr && !faults_.refusedProperties.contains(*name) &&
                                chosen->set(*name, *value);
                log({"setProperty", session.camera, *name, *value, ok});
                reply = Result(ok);
                break;
            }
            case Op::GetProperty: {
                const auto name = request.readText();
                if (!name || !request.atEnd()) return false;
                const auto value = chosen ? property(*chosen, *name) : std::nullopt;
                log({"getProperty", session.camera, *name, value.value_or(""), value.has_value()});
                reply = value ? Result(true).text(*value) : Result(false);
                break;
            }
            // An unknown op fails but keeps the session open.
            default:
                reply = Result(false);
                break;
        }
    }
    return SendMessage(connection, reply, platform::DeadlineAfter(kReplyTime));
}

std::shared_ptr<const CameraImage> DeServer::rampOf(const ImageArea& area) {
    // Rebuilt only when the size changes; pixel i is i truncated to 16 bits, so index 65537 holds
    // 1.
    if (!ramp_ || ramp_->width != area.width || ramp_->height != area.height) {
        auto ramp = std::make_shared<CameraImage>();
        ramp->width = area.width;
        ramp->height = area.height;
        ramp->pixels.resize(static_cast<size_t>(area.width) * area.height);
        for (size_t i = 0; i < ramp->pixels.size(); ++i) ramp->pixels[i] = static_cast<uint16_t>(i);
        rampHash_ = HashText(*ramp);
        ramp_ = std::move(ramp);
    }
    return ramp_;
}

std::shared_ptr<const CameraImage> DeServer::take(DeCamera* camera) {
    if (!camera) return nullptr;
    // Ramp mode reads no state, so it serves images even while the state source has none.
    if (options_.pattern == DePattern::Ramp) {
        const auto area = camera->area();
        return area ? rampOf(*area) : nullptr;
    }
    const auto state = state_.read();
    if (!state) return nullptr;
    // The truth is computed at the same state, before capture, and only when a callback is set.
    const auto truth = options_.emTruth ? camera->truth(*state) : std::nullopt;
    // frames_ advances on every attempt, whether or not an image results.
    auto image = camera->capture(*state, frames_++);
    if (image && truth) options_.emTruth(*truth);
    return image ? std::make_shared<const CameraImage>(std::move(*image)) : nullptr;
}

// The reply says how many bytes follow on the image connection; an image of another size than asked for
// is not sent at all.
bool DeServer::answerImage(Session& session, platform::TcpSocket& connection, uint32_t bytes) {
    std::shared_ptr<const CameraImage> image;
    bool shortImage = false;
    {
        std::lock_guard lock(mutex_);
        image = take(camera(session.camera));
        // Two bytes per pixel: 1024x1024 gives 2097152.
        const uint64_t size = image ? image->pixels.size() * sizeof(uint16_t) : 0;
        DeCall call{"getImage", session.camera, "", "", false};
        if (image) {
            call.name = std::to_string(image->width) + "x" + std::to_string(image->height);
            call.ok = size == bytes;
            // Only an image that is sent gets a hash; the ramp reuses its cached one.
            if (call.ok) call.value = image == ramp_ ? rampHash_ : HashText(*image);
        }
        log(call);
        if (!call.ok) image.reset();
        shortImage = faults_.shortImages;
    }
    const platform::Deadline deadline = platform::DeadlineAfter(kReplyTime);
    std::lock_guard lock(session.mutex);
    // A missing image or image connection fails this call but keeps the session.
    if (!image || !session.image.valid()) return SendMessage(connection, Result(false), deadline);
    if (!SendMessage(connection, Result(true).u32(bytes), deadline)) return false;
    // Short images send half, so 2097152 requested bytes send 1048576, and then false ends the
    // session.
    const size_t sent = shortImage ? bytes / 2 : bytes;
    return session.image.sendAll(image->pixels.data(), sent, deadline) && !shortImage;
}

}  // namespace de
