#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/win/MessageBox.h"

// UpdateData of a server dialog whose fields, guarded by mutex, the request threads read. false: shows the
// fields in the controls. true: reads the controls into a copy of the fields (read(copy, true) stops at the
// first control that fails its check and returns its message) and keeps the copy only when every control
// passed; otherwise shows the message in a box titled title, without the lock, so that no request waits for
// the box, and returns false.
template <class Fields, class Show, class Read>
bool ExchangeDialogFields(std::mutex& mutex, Fields& fields, bool saveAndValidate, Show&& show, Read&& read,
                          const std::string& title) {
    std::unique_lock lock(mutex);
    if (!saveAndValidate) {
        show(fields);
        return true;
    }
    Fields edited = fields;
    const std::optional<std::string> failed = read(edited, true);
    if (!failed) {
        fields = edited;
        return true;
    }
    lock.unlock();
    win::MessageBox(*failed, title);
    return false;
}
