// Files and folders of the server's own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace prelume::server {

// Creates the directory that will hold `file`, with its parents. Throws UsageError.
void CreateParentDirectory(const std::string& file);

// Writes `target` whole or not at all: `write` fills a new file next to it
// (TARGET.partial-XXXXXX, with `mode` less the umask), which is flushed to
// disk and renamed to `target`, and then the folder is flushed: neither a
// failure nor a crash leaves a half-written `target`. On a failure the
// partial file, and SQLite's side files by its name, are removed. Throws
// ServerError ("cannot write TARGET: ..."), or what `write` threw.
void WriteWhole(const std::string& target, mode_t mode, const std::function<void(const std::string& partial)>& write);

}  // namespace prelume::server
