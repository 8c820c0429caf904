#pragma once

#include <cstddef>
#include <string>

// A file system of its own for a test: a tmpfs of `bytes` mounted on a fresh folder, read-only when asked,
// unmounted and removed again at the end. A small one is a full disk; a large one says it has that much free
// and takes memory only for what is written. Mounting needs root; mounted() is false without it.
class MountedFolder {
public:
    MountedFolder(size_t bytes, bool readOnly);
    ~MountedFolder();
    MountedFolder(const MountedFolder&) = delete;
    MountedFolder& operator=(const MountedFolder&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& Path() const { return folder_; }
    std::string File(const std::string& name) const { return folder_ + "/" + name; }
    // The names of the folder's files, sorted, with their sizes.
    std::string Listing() const;

private:
    std::string folder_;
    bool mounted_ = false;
};
