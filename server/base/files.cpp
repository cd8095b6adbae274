/*
 * Creates parent directories and replaces files whole. WriteWhole makes an empty temporary file
 * beside the target and lets the caller's function fill it by name, then flushes it, renames it
 * and flushes the folder. If the function throws, the temporary file is removed, the exception
 * passes on and the target keeps its old content.
 */
#include "server/base/files.h"

#include "common/unique_fd.h"
#include "server/base/error.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace prelume::server {

namespace {

void SyncFile(const std::string& path, const std::string& target) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || ::fsync(fd.Get()) != 0) throw ServerError("cannot write " + target + ": " + std::strerror(errno));
}

}  // namespace

void CreateParentDirectory(const std::string& file) {
    const auto parent = std::filesystem::path(file).parent_path();
    if (parent.empty()) return;
    std::error_code error;
    // A directory that already exists is not an error here.
    std::filesystem::create_directories(parent, error);
    if (error) throw UsageError("cannot create " + parent.string() + ": " + error.message());
}

void WriteWhole(const std::string& target, mode_t mode, const std::function<void(const std::string& partial)>& write) {
    std::string partial = target + ".partial-XXXXXX";
    {
        const UniqueFd made(::mkstemp(partial.data()));
        if (!made) throw ServerError("cannot write " + target + ": " + std::strerror(errno));
        // The umask can be read only by setting it, so it is put back at once. mkstemp creates
        // files as 0600; a mode of 0666 under umask 022 gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(made.Get(), mode & ~mask);
    }
    const auto removePartial = [&] {
        // The extra suffixes cover the files SQLite keeps beside a database, in case the caller's
        // function writes one.
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
            std::error_code ignored;
            std::filesystem::remove(partial + suffix, ignored);
        }
    };
    try {
        write(partial);
        SyncFile(partial, target);
        std::filesystem::rename(partial, target);
        const std::string folder = std::filesystem::path(target).parent_path().string();
        SyncFile(folder.empty() ? "." : folder, target);
    } catch (const std::filesystem::filesystem_error& e) {
        removePartial();
        throw ServerError("cannot write " + target + ": " + e.code().message());
    } catch (...) {
        removePartial();
        throw;
    }
}

}  // namespace prelume::server
