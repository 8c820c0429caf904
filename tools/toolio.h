#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>

#include "mrc/mrc.h"
#include "platform/win/ReplacingFile.h"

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

// Opens the input, a regular file, for reading and checks its header with `check` against the size of the
// file opened; prints why it cannot be used.
bool openInput(MRC& in, const char* path, std::ostream& out, HeaderCheck check);

// An output that appears only when whole: a regular file is written under a temporary name beside it and
// renamed onto it by commit(), so that a failed run leaves whatever stood there untouched. A symbolic link is
// followed to the file it names, which is replaced in the same way and the link kept. A pipe or a device is
// written directly.
class OutputFile {
public:
    explicit OutputFile(std::string target) : m_target(std::move(target)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the output for writing through `file`; false with errno set when it cannot be opened.
    bool open(MRC& file);
    // Closes `file` and, for a replaced file, renames the temporary onto it; false when a write, the final
    // flush or the rename failed.
    bool commit(MRC& file);

private:
    std::string m_target;
    std::unique_ptr<win::ReplacingFile> m_replacing;  // null when written directly
};

}  // namespace toolio
