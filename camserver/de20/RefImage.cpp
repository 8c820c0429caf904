#include "camserver/de20/RefImage.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "mrc/mrc.h"
#include "platform/win/ProgramFolder.h"

RefImage::RefImage() {
    SetName("None.mrc");
}

void RefImage::SetName(const std::string& fileName) {
    std::memset(name, 0, sizeof name);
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
    const std::string temporary = path.string() + ".new";
    MRC file;
    if (file.open(temporary.c_str(), "wb") == 0) {
        file.close();
        return false;
    }
    const int64_t expected = int64_t{width} * height * static_cast<int64_t>(sizeof(float));
    const bool written = file.createMRC(data.data(), width, height) == expected;
    if (file.close() && written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}
