// Apart from the rest of ChildProcess: it reports through the test framework, which programs that start
// programs without being tests (the benchmarks) do not link.
#include <gtest/gtest.h>

#include "testsupport/ChildProcess.h"

uint16_t ReadPort(ChildProcess& program, const std::string& name) {
    const auto line = program.readLine();
    const std::string prefix = name + " port ";
    if (!line || line->rfind(prefix, 0) != 0) {
        ADD_FAILURE() << "expected \"" << prefix << "N\", got " << line.value_or("nothing");
        return 0;
    }
    return static_cast<uint16_t>(std::stoi(line->substr(prefix.size())));
}
