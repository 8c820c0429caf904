#pragma once

#include <atomic>
#include <cstdint>

class ILog;

// What a module that acts once on each camera image remembers: the acquisition it last handled. An image
// passes only when it came from the camera and is newer than that one, so a failed exposure never becomes
// data and no image is corrected, shown or saved twice.
class NewImageGate {
public:
    // True when the acquisition is a camera image newer than the last one handled; otherwise logs on the
    // Error channel why the module does nothing ("<module>: ... It is not <done>.") and returns false.
    bool Admit(uint64_t acquisition, ILog& log, const char* module, const char* done) const;
    // The acquisition has been handled; older ones no longer pass.
    void Handled(uint64_t acquisition) { last_ = acquisition; }

private:
    std::atomic<uint64_t> last_{0};
};
