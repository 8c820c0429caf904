/*
 * Answers one fixed-size TEM message per connection on the server thread. Each request is decoded
 * and recorded under the mutex. It is then either dropped (a failing command), kept open without a
 * reply (a held command), or answered by reading or storing the matching value and sending the
 * message back. The request list, the failing and holding sets and the held count are shared with
 * the test thread through the mutex. The instrument values are atomics, read and written without
 * it.
 */
#include "support/FakeTem.h"

namespace instrument_fakes {

FakeTem::FakeTem()
    : server_([this](platform::TcpSocket& socket) {
          uint8_t bytes[kTemMessageSize];
          // A connection that closes before a full message arrives is neither recorded nor
          // answered.
          if (!socket.receiveExactly(bytes, sizeof bytes)) return;
          TemMessage message = DecodeTemMessage(bytes);
          bool hold = false;
          {
              std::lock_guard lock(mutex_);
              requests_.push_back(message);
              // Returning without a reply drops the connection; the request is already recorded,
              // so tests see failed commands too.
              if (failing_.count(message.command) != 0) return;
              hold = holding_.count(message.command) != 0;
              if (hold) ++held_;
          }
          if (hold) {
              // held_ is never decremented, so once one held request has come, WaitForHeld returns
              // true at once.
              heldArrived_.notify_all();
              // Open until the client closes it (bounded, so that a test that fails still ends).
              uint8_t more = 0;
              // FakeServer calls this handler on its only accept thread, so while a held
              // connection stays open no other connection is served.
              socket.receiveAll(&more, 1, platform::DeadlineAfter(std::chrono::minutes(2)));
              return;
          }
          // A get fills the value field of the request and sends it back. A set stores the value
          // and echoes the request. Any other command is echoed unchanged.
          switch (message.command) {
              case TEM_GET_DEFOCUS:
                  message.value1 = Defocus;
                  break;
              case TEM_SET_DEFOCUS:
                  Defocus = message.value1;
                  break;
              case TEM_GET_STAGE_X:
                  message.value1 = StageX;
                  break;
              case TEM_GET_STAGE_Y:
                  message.value1 = StageY;
                  break;
              case TEM_GET_STAGE_Z:
                  message.value1 = StageZ;
                  break;
              case TEM_SET_STAGE_XY:
                  StageX = message.value1;
                  StageY = message.value2;
                  break;
              case TEM_SET_STAGE_Z:
                  StageZ = message.value1;
                  break;
              case TEM_GET_STAGE_ALPHA:
                  message.value1 = StageAlpha;
                  break;
              case TEM_SET_STAGE_ALPHA:
                  StageAlpha = message.value1;
                  break;
              case TEM_GET_HT:
                  message.shortValue = HighTension;
                  break;
              case TEM_GET_MAG:
                  message.intValue = Magnification;
                  break;
              case TEM_GET_SPOT:
                  message.shortValue = Spot;
                  break;
              case TEM_GET_LOW_DOSE_MODE:
                  message.mode = LowDoseMode;
                  break;
              case TEM_SET_LOW_DOSE_MODE:
                  LowDoseMode = message.mode;
                  break;
              default:
                  break;
          }
          const TemMessageBytes out = EncodeTemMessage(message);
          socket.sendAll(out.data(), out.size());
      }) {}

std::vector<TemMessage> FakeTem::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeTem::FailCommand(int32_t command) {
    std::lock_guard lock(mutex_);
    failing_.insert(command);
}

void FakeTem::HoldCommand(int32_t command) {
    std::lock_guard lock(mutex_);
    holding_.insert(command);
}

bool FakeTem::WaitForHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return heldArrived_.wait_for(lock, limit, [this] { return held_ > 0; });
}

}  // namespace instrument_fakes
