#pragma once

#include <ostream>

// gainextract Input.mrc Output.mrc: the gain map of an 8-bit frame stack's extended header as a float image.
namespace gainextract {

// argv[0] is the program name; progress on out, argument errors on err; the result is the exit status.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace gainextract
