#pragma once

#include <ostream>

// mrcconvert Input.mrc Output.mrc [bGain]: a frame stack to float, times the gain map of its extended header.
namespace mrcconvert {

// argv[0] is the program name; progress on out, argument errors on err; the result is the exit status.
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace mrcconvert
