#include "server/base/files.h"

#include "server/base/error.h"

#include <filesystem>

namespace prelume::server {

void CreateParentDirectory(const std::string& file) {
    const auto parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) throw UsageError("cannot create " + parent.string() + ": " + error.message());
}

}  // namespace prelume::server
