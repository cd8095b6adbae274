/*
 * Turns the command line and the environment into parsed flags and a default catalogue path,
 * reporting failures as UsageError.
 */
#include "server/command_line.h"

#include "server/error.h"

#include <cstdlib>
#include <filesystem>

namespace prelume::server {

CommandLine ReadCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                            const std::set<std::string>& switches) {
    try {
        return CommandLine(args, valueFlags, switches);
    } catch (const CommandLineError& e) {
        throw UsageError(e.what());
    }
}

std::string DefaultCataloguePath() {
    std::filesystem::path base;
    // An empty variable counts as unset: with XDG_DATA_HOME="" and HOME=/home/a, the base is
    // /home/a/.local/share.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = ".";
    }
    return (base / "prelume" / "catalogue.db").string();
}

void CreateParentDirectory(const std::string& file) {
    const auto parent = std::filesystem::path(file).parent_path();
    // A bare name such as "catalogue.db" has no parent, and its directory is the current one.
    if (parent.empty()) return;
    std::error_code error;
    // The error_code form does not throw, and a directory that already exists is no error.
    std::filesystem::create_directories(parent, error);
    if (error) throw UsageError("cannot create " + parent.string() + ": " + error.message());
}

}  // namespace prelume::server
