#pragma once

namespace wxui {

// From now on a failed check inside the window library is written to standard error, as
// "<file>(<line>): check "<condition>" failed in <function>(): <message>", and the program goes on. The
// library's own report is a modal box that would stop an unattended run, and closing that box from the window
// manager ends the program with a trap.
void ReportFailedChecksOnStandardError();

}  // namespace wxui
