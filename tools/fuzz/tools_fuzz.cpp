// mrcconvert and gainextract over an arbitrary input file.

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "mrc/fuzz/fuzzfile.h"
#include "tools/gainextract.h"
#include "tools/mrcconvert.h"

namespace {

// Runs one tool from in to out and deletes out afterwards, so each call starts without it.
// Messages go to a stream without a buffer, which drops them. A flag, when given, becomes a third
// argument, and argc becomes 4.
int runTool(int (*entry)(int, char**, std::ostream&, std::ostream&), std::string in, std::string out,
            const char* flag) {
    std::ostream sink(nullptr);
    std::string program = "tool";
    std::string gain = flag ? flag : "";
    char* argv[] = {program.data(), in.data(), out.data(), flag ? gain.data() : nullptr, nullptr};
    int status = entry(flag ? 4 : 3, argv, sink, sink);
    std::remove(out.c_str());
    return status;
}

}  // namespace

// Each input is tried as written and as fuzzfile expands it: mrcconvert with its default gain and
// with gain off ("0"), then gainextract.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string out = fuzzfile::folder() + "/output.mrc";
    for (const std::string& in :
         {fuzzfile::writeInput(data, size), fuzzfile::writeExpandedInput(data, size)}) {
        runTool(mrcconvert::run, in, out, nullptr);
        runTool(mrcconvert::run, in, out, "0");
        runTool(gainextract::run, in, out, nullptr);
    }
    return 0;
}
