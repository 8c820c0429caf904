/*
 * Opens an image file and checks it through the one opened descriptor. OpenImageFile reads that
 * descriptor's real path from /proc/self/fd and has IsBelow test it against the canonical root
 * before the stream goes to MRC.
 */
#include "ctfserver/ImageFile.h"

#include <system_error>

#include "platform/win/InputFile.h"

namespace {

bool IsBelow(const std::filesystem::path& file, const std::filesystem::path& root) {
    std::error_code error;
    auto canonicalRoot = std::filesystem::canonical(root, error);
    if (error) return false;
    auto relative = file.lexically_relative(canonicalRoot);
    // An empty relative path, or one starting with "..", means file lies outside root; for example
    // /data/a.mrc against /data gives a.mrc, which is below.
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

ImageOpen OpenImageFile(const std::string& path, const std::optional<std::filesystem::path>& allowedRoot,
                        MRC* file, int64_t* size) {
    win::InputFile input(path);
    if (input.State() == win::InputFile::Status::NotRegular) return ImageOpen::NotRegular;
    if (!input.IsOpen()) return ImageOpen::NotOpened;
    if (allowedRoot) {
        std::error_code error;
        auto real =
            std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(input.Descriptor()), error);
        if (error || !IsBelow(real, *allowedRoot)) return ImageOpen::OutsideRoot;
    }
    *size = input.Size();
    // The stream taken from input goes to MRC, and only a result of 1 counts as opened.
    if (file->open(input.TakeStream()) == 1) return ImageOpen::Opened;
    file->close();
    return ImageOpen::NotOpened;
}
