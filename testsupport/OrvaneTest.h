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

// One connection to 127.0.0.1:port that sends the bytes in the given pieces and closes.
bool SendPieces(uint16_t port, const std::vector<uint8_t>& bytes, const std::vector<size_t>& pieces);
// Sends the bytes on one connection and waits until the listener has closed it, which it does once it has
// taken the notice in; false when the connection fails or stays open for a minute.
bool SendAndAwaitClose(uint16_t port, const std::vector<uint8_t>& bytes);
// A whole notice naming path.
std::vector<uint8_t> NoticeBytes(const std::string& path, double drift = 0.0);

// Descriptors open in this process.
int OpenDescriptors();
