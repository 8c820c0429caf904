/*
 * Makes a fresh temporary folder and mounts a tmpfs of the given size on it. The destructor
 * unmounts the tmpfs and removes the folder, and Listing reports the folder's files in sorted
 * order.
 */
#include "testsupport/MountedFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

MountedFolder::MountedFolder(size_t bytes, bool readOnly) {
    // mkdtemp replaces the XXXXXX in the array in place with a unique name.
    char pattern[] = "/tmp/t4_mounted_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) == 0;
}

MountedFolder::~MountedFolder() {
    // MNT_DETACH unmounts even while files on the tmpfs are still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    // The folder can only be removed once nothing is mounted on it.
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

std::string MountedFolder::Listing() const {
    // The set sorts the lines by name, so the listing does not depend on directory order.
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        names.insert(entry.path().filename().string() + " " +
                     std::to_string(std::filesystem::file_size(entry.path(), error)));
    }
    std::string listing;
    for (const auto& name : names) listing += name + "\n";
    return listing;
}
