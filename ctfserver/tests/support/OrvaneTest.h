#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/SyntheticImage.h"

// An MRC file of nx x ny pixels of any mode: the header, then `dataBytes` bytes (0xFF .. filler).
void WriteRawMrc(const std::string& path, int32_t nx, int32_t ny, int32_t mode, size_t dataBytes);

// A folder holding a copy of Orvane and, unless empty, the library file given, named libctffind33.so.
std::filesystem::path PrepareOrvaneFolder(const TemporaryFolder& folder, const std::string& library);
std::string BuiltOrvane();

struct ProcessRun {
    int status = -1;
    std::string output;
};
// Runs a command line with sh, standard error joined to standard output.
ProcessRun RunCommand(const std::string& command);

// A program started with its standard output and error on a pipe.
struct Child {
    int pid = -1;
    int output = -1;
    // The next line starting with prefix (all lines read go to log); empty at the end of the output.
    std::string ReadUntil(const std::string& prefix, std::string* log);
    // Sends SIGTERM, reads the rest of the output into log and returns the wait status.
    int Terminate(std::string* log);
};
Child SpawnWithOutput(const std::vector<std::string>& arguments);

// One connection to 127.0.0.1:port that sends the bytes in the given pieces and closes.
bool SendPieces(uint16_t port, const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces);
// Sends the bytes on one connection and waits until the listener has closed it, which it does once it has
// taken the notice in; false when the connection fails or stays open for a minute.
bool SendAndAwaitClose(uint16_t port, const std::vector<uint8_t>& bytes);
// A whole notice naming path.
std::vector<uint8_t> NoticeBytes(const std::string& path, double drift = 0.0);

// Descriptors open in this process.
int OpenDescriptors();
