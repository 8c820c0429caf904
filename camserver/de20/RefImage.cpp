/*
 * Holds a float reference image and its name in a fixed 128-byte buffer, and writes it as an MRC
 * under the program folder's DE_FlatField directory. Save goes through a replacing file whose new
 * stream receives the MRC; Commit is called only after the stream is closed and the data size is
 * checked.
 */
#include "camserver/de20/RefImage.h"

#include <cstring>
#include <filesystem>

#include "mrc/mrc.h"
#include "platform/win/ProgramFolder.h"
#include "platform/win/ReplacingFile.h"

RefImage::RefImage() {
    SetName("None.mrc");
}

void RefImage::SetName(const std::string& fileName) {
    std::memset(name, 0, sizeof name);
    // Copying stops one byte short of the buffer, so the zero left by the memset always ends the
    // name: a 200-character name keeps 127.
    fileName.copy(name, sizeof name - 1);
}

void RefImage::SetData(int32_t w, int32_t h, const float* source) {
    data.clear();
    if (w <= 0 || h <= 0 || source == nullptr) {
        width = height = 0;
        return;
    }
    width = w;
    height = h;
    data.assign(source, source + static_cast<size_t>(w) * static_cast<size_t>(h));
}

std::string RefImage::GetPath() const {
    return win::ProgramPath(std::string("\\DE_FlatField\\") + name).string();
}

bool RefImage::Save() {
    if (data.empty() || width <= 0 || height <= 0) return false;
    const std::filesystem::path path = GetPath();
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    win::ReplacingFile target(path);
    MRC file;
    if (file.open(target.NewStream()) == 0) return false;
    // The header is not counted here: 6 x 4 floats expect 96 bytes.
    const int64_t expected = int64_t{width} * height * static_cast<int64_t>(sizeof(float));
    const bool written = file.createMRC(data.data(), width, height) == expected;
    // Close runs even after a short write, and Commit runs only when close succeeded and every
    // data byte was written.
    return file.close() && written && target.Commit();
}
