// An owned C stream, closed when its owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace prelume::server {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace prelume::server
