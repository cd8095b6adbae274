// The config file of prelume-server (/etc/prelume/server.conf): INI, read with
// inih. Each key is a long flag of a command without its dashes; keys before
// the first section are shared (each command that takes the flag uses them),
// keys in a section named after a command ([serve], [sync], ...) are that
// command's own and win over the shared ones. Flags on the command line win
// over both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace prelume::server {

// Where the config file is looked for when --config is not given; a missing
// file there is no error.
inline constexpr const char* kDefaultConfigPath = "/etc/prelume/server.conf";

struct ConfigEntry {
    std::string section;  // empty for a shared key
    std::string key;
    std::string value;
    int line = 0;
};

struct ConfigFile {
    std::string path;
    std::vector<ConfigEntry> entries;  // in file order; no key twice in one section
};

// Reads `path`. Throws ConfigError naming the file and line for a line that
// is not INI, a key given twice in one section, and a file that holds a
// password (HoldsPassword) while every user may read it.
ConfigFile ReadConfigFile(const std::string& path);

// A switch's value: yes/no, true/false, on/off, 1/0; false for anything else
// when `valid` says so.
bool ReadSwitchValue(std::string_view text, bool& valid);

}  // namespace prelume::server
