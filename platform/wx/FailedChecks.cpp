/*
 * Installs a wx assert handler that writes each failed wx check as a single line to standard error
 * and flushes it at once, instead of showing a dialog.
 */
#include "platform/wx/FailedChecks.h"

#include <wx/debug.h>
#include <wx/string.h>

#include <cstdio>

namespace wxui {

namespace {

void WriteFailedCheck(const wxString& file, int line, const wxString& function, const wxString& condition,
                      const wxString& message) {
    std::fprintf(stderr, "%s(%d): check \"%s\" failed in %s(): %s\n", file.utf8_str().data(), line,
                 condition.utf8_str().data(), function.utf8_str().data(), message.utf8_str().data());
    // The flush makes the line appear even if the program ends right after the failed check.
    std::fflush(stderr);
}

}  // namespace

void ReportFailedChecksOnStandardError() {
    wxSetAssertHandler(WriteFailedCheck);
}

}  // namespace wxui
