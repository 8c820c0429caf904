#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace win {

// An input file opened for reading only when it is a regular file. The open does not wait (a FIFO or a
// device would block it, or never end), the check and every later read act on the one opened file, and
// once checked the descriptor reads in blocking mode again.
class InputFile {
public:
    enum class Status { Opened, Missing, NotRegular, Unreadable };

    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Status State() const { return status_; }
    bool IsOpen() const { return status_ == Status::Opened; }
    int Descriptor() const { return fd_; }
    // The file's size when it was opened.
    int64_t Size() const { return size_; }
    // One line saying why a file that is there cannot be read ("Not a regular file: PATH"); empty when it
    // is open or missing.
    const std::string& Problem() const { return problem_; }
    // Hands the descriptor over as a stdio stream for reading; null when not open.
    std::FILE* TakeStream();

private:
    int fd_ = -1;
    Status status_ = Status::Missing;
    int64_t size_ = 0;
    std::string problem_;
};

}  // namespace win
