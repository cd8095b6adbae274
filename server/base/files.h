// Files and folders of the server's own.
#pragma once

#include <string>

namespace prelume::server {

// Creates the directory that will hold `file`, with its parents. Throws UsageError.
void CreateParentDirectory(const std::string& file);

}  // namespace prelume::server
