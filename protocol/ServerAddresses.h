#pragma once

#include <mutex>
#include <string>

// A process-wide server address (dotted decimal) that one thread publishes and request threads read.
class ServerAddress {
public:
    void Set(std::string address) {
        std::lock_guard lock(mutex_);
        address_ = std::move(address);
    }
    // A copy, so that a later Set cannot change the text a request is using.
    std::string Get() const {
        std::lock_guard lock(mutex_);
        return address_;
    }

private:
    mutable std::mutex mutex_;
    std::string address_;
};

// Addresses of the camera computer and the TEM computer; empty until the global settings publish them.
extern ServerAddress CameraIP;
extern ServerAddress TemIP;
