#include "server/command_line.h"

#include <cstdlib>
#include <filesystem>

namespace prelume::server {

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                         const std::set<std::string>& switches) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            help_ = true;
        } else if (arg == "--") {
            positional_.insert(positional_.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            const auto eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            if (valueFlags.count(name)) {
                if (eq != std::string::npos) {
                    values_[name] = arg.substr(eq + 1);
                } else if (i + 1 < args.size()) {
                    values_[name] = args[++i];
                } else {
                    throw UsageError(name + " needs a value");
                }
            } else if (switches.count(name) && eq == std::string::npos) {
                switches_.insert(name);
            } else {
                throw UsageError("unknown flag " + name);
            }
        } else {
            positional_.push_back(arg);
        }
    }
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string DefaultCataloguePath() {
    std::filesystem::path base;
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
    if (parent.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) throw UsageError("cannot create " + parent.string() + ": " + error.message());
}

}  // namespace prelume::server
