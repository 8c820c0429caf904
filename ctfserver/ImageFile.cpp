#include "ctfserver/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "ctfserver/Descriptor.h"

namespace {

bool IsBelow(const std::filesystem::path& file, const std::filesystem::path& root) {
    std::error_code error;
    auto canonicalRoot = std::filesystem::canonical(root, error);
    if (error) return false;
    auto relative = file.lexically_relative(canonicalRoot);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

ImageOpen OpenImageFile(const std::string& path, const std::optional<std::filesystem::path>& allowedRoot,
                        MRC* file, int64_t* size) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return ImageOpen::NotOpened;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return ImageOpen::NotOpened;
    if (!S_ISREG(status.st_mode)) return ImageOpen::NotRegular;
    const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
    if (allowedRoot) {
        std::error_code error;
        auto real = std::filesystem::read_symlink(self, error);
        if (error || !IsBelow(real, *allowedRoot)) return ImageOpen::OutsideRoot;
    }
    *size = static_cast<int64_t>(status.st_size);
    // Opening the descriptor's own link reaches the very file checked above.
    if (file->open(self.c_str(), "rb") == 1) return ImageOpen::Opened;
    file->close();
    return ImageOpen::NotOpened;
}
