#include "server/commands/config_file.h"

#include <ini.h>
#include <sys/stat.h>

#include "common/ascii.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/base/unique_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace prelume::server {

namespace {

constexpr const char* kNotIni = "not a 'key = value' line, a '[section]' line or a comment (';' or '#')";

// inih reads the file line by line through this reader, so the handler knows
// the line of each key.
struct Reading {
    std::FILE* file = nullptr;
    int line = 0;
    ConfigFile* config = nullptr;
    std::string problem;  // the first key given twice or a line without '=', as a message
    int problemLine = 0;
    bool tooLong = false;  // reading stopped at line `line`
};

char* ReadLine(char* text, int size, void* stream) {
    auto* reading = static_cast<Reading*>(stream);
    char* got = std::fgets(text, size, reading->file);
    if (!got) return nullptr;
    ++reading->line;
    // inih's line buffer is fixed (INI_MAX_LINE): a longer line would be
    // read as two, so reading stops there.
    if (!std::strchr(got, '\n') && !std::feof(reading->file)) {
        reading->tooLong = true;
        return nullptr;
    }
    return got;
}

int OnEntry(void* user, const char* section, const char* name, const char* value) {
    auto* reading = static_cast<Reading*>(user);
    auto& entries = reading->config->entries;
    // inih as Debian builds it hands on a line without '=' as a key without a value (null).
    if (!value || std::strpbrk(name, " \t")) {
        if (reading->problem.empty()) {
            reading->problem = kNotIni;
            reading->problemLine = reading->line;
        }
        return 1;
    }
    const auto earlier = std::find_if(entries.begin(), entries.end(),
                                      [&](const ConfigEntry& e) { return e.section == section && e.key == name; });
    if (earlier != entries.end()) {
        if (reading->problem.empty()) {
            reading->problem = "key '" + std::string(name) + "' is given twice" +
                               (*section ? " in [" + std::string(section) + "]" : std::string()) + " (also line " +
                               std::to_string(earlier->line) + ")";
            reading->problemLine = reading->line;
        }
        return 1;
    }
    entries.push_back({section, name, value, reading->line});
    return 1;
}

}  // namespace

ConfigFile ReadConfigFile(const std::string& path) {
    ConfigFile config{path, {}};
    const UniqueFile file(std::fopen(path.c_str(), "r"));
    if (!file) throw ConfigError("cannot read the config file " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fileno(file.get()), &st) != 0 || S_ISDIR(st.st_mode)) {
        throw ConfigError("cannot read the config file " + path + ": it is a directory");
    }
    Reading reading{file.get(), 0, &config, {}, 0};
    const int result = ini_parse_stream(&ReadLine, &reading, &OnEntry, &reading);
    if (result == -2) throw std::bad_alloc();
    if (reading.tooLong) {
        throw ConfigError(path + " line " + std::to_string(reading.line) + ": longer than " +
                          std::to_string(INI_MAX_LINE - 2) + " bytes");
    }
    if (std::ferror(file.get())) throw ConfigError("cannot read the config file " + path + ": read error");
    // The first problem of the file: inih's (a line it cannot read) or ours.
    int line = result > 0 ? result : 0;
    std::string problem = kNotIni;
    if (!reading.problem.empty() && (line == 0 || reading.problemLine < line)) {
        line = reading.problemLine;
        problem = reading.problem;
    }
    if (line != 0) throw ConfigError(path + " line " + std::to_string(line) + ": " + problem);
    if ((st.st_mode & S_IROTH) != 0) {
        for (const ConfigEntry& entry : config.entries) {
            if (!HoldsPassword(entry.value)) continue;
            throw ConfigError(path + " line " + std::to_string(entry.line) + ", key '" + entry.key +
                              "': holds a password, but every user may read " + path +
                              "; refused until it is readable by its owner and group only (chmod o-r " + path + ")");
        }
    }
    return config;
}

bool ReadSwitchValue(std::string_view text, bool& valid) {
    const std::string lower = LowerAscii(text);
    valid = true;
    if (lower == "yes" || lower == "true" || lower == "on" || lower == "1") return true;
    if (lower == "no" || lower == "false" || lower == "off" || lower == "0") return false;
    valid = false;
    return false;
}

}  // namespace prelume::server
