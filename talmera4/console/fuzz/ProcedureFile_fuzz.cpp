// Reads arbitrary text as a procedure file and writes what it read, twice over: once written, a file must
// read back to itself (the first writing may still round parameters to six decimals), and every name fits
// the record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "talmera4/console/ProcedureFile.h"

namespace {

class NoLog final : public ILog {
public:
    void LogResult(const char*) override {}
    void LogSettingChange(const char*) override {}
    void LogError(const char*) override {}
};

std::string ReadAndWrite(std::string_view text) {
    static CFunction* const table[kFunctionTableSize] = {};
    NoLog log;
    std::deque<ProcedureDefinition> list;
    ReadProcedures(text, table, log, list);
    for (const auto& procedure : list) {
        if (procedure.name.size() > 255) __builtin_trap();
    }
    return WriteProcedures(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string once = ReadAndWrite(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string twice = ReadAndWrite(once);
    if (ReadAndWrite(twice) != twice) __builtin_trap();
    return 0;
}
