// Every test process of this folder gets an IPC namespace and a registry folder of its own, which the
// camera host it starts inherits.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const bool kEnvironment = [] {
    const std::string tag = "marlccdmodule" + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", tag.c_str(), 1);
    const auto folder = std::filesystem::temp_directory_path() / ("t4-registry-" + tag);
    std::filesystem::remove_all(folder);
    setenv("T4_REGISTRY", folder.c_str(), 1);
    return true;
}();

}  // namespace
