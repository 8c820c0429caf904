#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/win/Records.h"

namespace win {

// A fixed text field of `size` bytes in a settings record: written as the text (at most size - 1
// characters) padded with NULs; read as the bytes up to the first NUL, or up to the field's end when it
// holds none, or up to the end of a file that ends inside it.
void TextField(RecordFields& fields, std::string& text, size_t size);

// A program's settings record: Record has kSize and Fields(win::RecordFields&) listing its fields in order.
// Loading a missing file keeps the record as it is (false); a file of another length fills the whole fields
// it holds and ignores what follows. A file that is there but cannot be read (a FIFO, a folder) is treated
// as missing, with the line that says why in problem when given.
template <class Record>
bool LoadSettingsRecord(const std::filesystem::path& path, Record& record, std::string* problem = nullptr) {
    auto bytes = ReadFilePrefix(path, Record::kSize, problem);
    if (!bytes) return false;
    RecordReader reader(*bytes);
    record.Fields(reader);
    return true;
}

// Replaces the file with a complete new record; false, with the old file untouched, when that fails.
template <class Record>
bool SaveSettingsRecord(const std::filesystem::path& path, Record record) {
    RecordWriter writer;
    record.Fields(writer);
    return writer.Bytes().size() == Record::kSize && WriteFileReplacing(path, writer.Bytes());
}

}  // namespace win
