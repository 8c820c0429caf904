#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "mrc/mrc.h"

// Pieces both frame-stack tools share: messages, a checked input, an output that appears only when whole.
namespace toolio {

// printf-style formatting onto a stream.
void print(std::ostream& os, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Each line followed by a line break.
void printLines(std::ostream& os, std::initializer_list<const char*> lines);

// The text, ": " and the current system error, as perror prints it.
void printSystemError(std::ostream& os, const char* text);

// Checks a header against the size of its file: an empty string when it holds, otherwise the rule it breaks.
using HeaderCheck = std::string (*)(const MRCHeader& header, std::int64_t fileSize);

// Opens the input for reading and checks its header with `check`; prints why it cannot be used.
bool openInput(MRC& in, const char* path, std::ostream& out, HeaderCheck check);

// An output written under a temporary name beside the target and renamed onto it by commit(), so that a
// failed run leaves whatever stood at the target untouched.
class OutputFile {
public:
    explicit OutputFile(std::string target) : m_target(std::move(target)) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the temporary file for writing through `file`.
    bool open(MRC& file);
    // Closes `file` and renames the temporary onto the target; false when a write or the rename failed.
    bool commit(MRC& file);

private:
    std::string m_target;
    std::string m_temporary;
};

}  // namespace toolio
