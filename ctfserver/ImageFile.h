#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "mrc/mrc.h"

enum class ImageOpen { Opened, NotOpened, NotRegular, OutsideRoot };

// Opens an MRC file named by a notice or the dialog for reading, as MRC::open does, but only when it is
// a regular file (FIFOs, devices and folders would block or never end) and, when allowedRoot is given,
// when it lies below that folder once links are resolved. The checks and the open act on one opened
// file, so the path cannot be swapped in between. Opened: file holds the open stream and whole header,
// and size the file's size.
ImageOpen OpenImageFile(const std::string& path, const std::optional<std::filesystem::path>& allowedRoot,
                        MRC* file, int64_t* size);
