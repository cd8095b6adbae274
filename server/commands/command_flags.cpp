#include "server/commands/command_flags.h"

#include "common/decimal.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/commands/config_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

namespace prelume::server {

namespace {

// Thrown by FlagsChecked while the config file's values are checked: the
// command took them and stops there.
struct ValuesChecked {};

struct ConfigOrigin {
    std::string path;
    int line;
    std::string key;
    std::string section;
};

// One command runs per process; these are written before it reads its
// flags, and read when its failure is reported.
std::span<const Command> allCommands;
std::string currentCommand;
// While RefusedConfigValues runs: the config file, and the lines it leaves
// out (values already found refused).
std::optional<std::string> checkedConfig;
std::set<int> skippedLines;
std::map<std::string, ConfigOrigin> configOrigins;  // flag ("--threads") -> where its value came from
std::mutex passwordsMutex;
std::set<std::string> passwords;

void KeepPassword(const std::string& value) {
    const std::string_view password = PasswordIn(value);
    if (password.empty()) return;
    const std::lock_guard lock(passwordsMutex);
    passwords.emplace(password);
}

std::string FlagNames(const CommandFlags& flags) {
    std::string names;
    for (const auto* group : {&flags.valueFlags, &flags.switches}) {
        for (const std::string& flag : *group) names += (names.empty() ? "" : ", ") + flag.substr(2);
    }
    return names;
}

// Every section and key of the file must be a command and one of its flags
// (a shared key: a flag of some command).
void CheckConfig(const ConfigFile& config, const std::map<std::string, CommandFlags>& flags) {
    for (const ConfigEntry& entry : config.entries) {
        const std::string where = config.path + " line " + std::to_string(entry.line) + ", key '" + entry.key + "'";
        const std::string flag = "--" + entry.key;
        if (entry.section.empty()) {
            bool known = false;
            for (const auto& [name, command] : flags) {
                known = known || command.valueFlags.count(flag) || command.switches.count(flag);
            }
            if (!known) throw ConfigError(where + ": unknown key (no command takes --" + entry.key + ")");
            continue;
        }
        const auto command = flags.find(entry.section);
        if (command == flags.end()) {
            std::string sections;
            for (const auto& [name, unused] : flags) sections += (sections.empty() ? "" : ", ") + ("[" + name + "]");
            throw ConfigError(where + ": unknown section [" + entry.section + "] (sections: " + sections + ")");
        }
        if (!command->second.valueFlags.count(flag) && !command->second.switches.count(flag)) {
            throw ConfigError(where + ": unknown key in [" + entry.section + "] (" + entry.section +
                              " takes: " + FlagNames(command->second) + ")");
        }
    }
}

// Every command's declared flags, by name.
std::map<std::string, CommandFlags> DeclaredFlags() {
    std::map<std::string, CommandFlags> flags;
    for (const Command& command : allCommands) flags[command.name] = *command.flags;
    return flags;
}
// Takes the flags of the current command that the command line did not give
// from the config file: its own section first, then the shared keys.
void TakeFromConfig(const ConfigFile& config, const std::string& command, CommandLine& line,
                    const std::set<std::string>& valueFlags, const std::set<std::string>& switches) {
    std::set<std::string> switchesSet;  // switches the section decided, on or off
    for (const std::string& section : {command, std::string()}) {
        for (const ConfigEntry& entry : config.entries) {
            if (entry.section != section) continue;
            const std::string flag = "--" + entry.key;
            const ConfigOrigin origin{config.path, entry.line, entry.key, entry.section};
            if (valueFlags.count(flag) && !line.Value(flag)) {
                line.AddDefault(flag, entry.value);
                configOrigins.emplace(flag, origin);
            } else if (switches.count(flag) && !line.Has(flag) && !switchesSet.count(flag)) {
                bool valid = false;
                if (ReadSwitchValue(entry.value, valid)) line.AddSwitch(flag);
                if (!valid) {
                    throw ConfigError(config.path + " line " + std::to_string(entry.line) + ", key '" + entry.key +
                                      "': takes yes or no, not '" + entry.value + "'");
                }
                configOrigins.emplace(flag, origin);
                switchesSet.insert(flag);
            }
        }
    }
}

}  // namespace

void SetCommands(std::span<const Command> commands, const std::string& current) {
    allCommands = commands;
    currentCommand = current;
}

CommandLine ReadCommandLine(const std::vector<std::string>& args, const CommandFlags& flags) {
    const std::set<std::string>& valueFlags = flags.valueFlags;
    const std::set<std::string>& switches = flags.switches;
    std::set<std::string> withConfig = valueFlags;
    withConfig.insert("--config");
    if (checkedConfig) {
        // The command's values from the config file alone (RefusedConfigValues).
        CommandLine line({}, withConfig, switches);
        ConfigFile config = ReadConfigFile(*checkedConfig);
        std::erase_if(config.entries, [](const ConfigEntry& entry) { return skippedLines.count(entry.line) != 0; });
        TakeFromConfig(config, currentCommand, line, valueFlags, switches);
        return line;
    }
    CommandLine line = [&] {
        try {
            return CommandLine(args, withConfig, switches);
        } catch (const CommandLineError& e) {
            throw UsageError(e.what());
        }
    }();
    for (const auto& [flag, value] : line.Values()) KeepPassword(value);
    if (line.Help()) return line;

    if (const auto path = ConfigPath(line)) {
        const ConfigFile config = ReadConfigFile(*path);
        for (const ConfigEntry& entry : config.entries) KeepPassword(entry.value);
        CheckConfig(config, DeclaredFlags());
        TakeFromConfig(config, currentCommand, line, valueFlags, switches);
    }
    return line;
}

std::optional<std::string> ConfigPath(const CommandLine& line) {
    if (auto path = line.Value("--config")) return path;
    std::error_code missing;
    if (std::filesystem::exists(kDefaultConfigPath, missing)) return kDefaultConfigPath;
    return std::nullopt;
}

std::map<std::string, std::map<std::string, std::string>> ConfigValues(const std::string& path) {
    const ConfigFile config = ReadConfigFile(path);
    const auto flags = DeclaredFlags();
    CheckConfig(config, flags);
    std::map<std::string, std::map<std::string, std::string>> values;
    for (const auto& [command, taken] : flags) {
        std::set<std::string> withConfig = taken.valueFlags;
        withConfig.insert("--config");
        CommandLine line({}, withConfig, taken.switches);
        TakeFromConfig(config, command, line, taken.valueFlags, taken.switches);
        for (const auto& [flag, value] : line.Values()) values[command][flag] = value;
        for (const std::string& flag : taken.switches) {
            if (line.Has(flag)) values[command][flag] = "yes";
        }
    }
    return values;
}

namespace {

// Where the value that `message` is about ("--threads takes ...") came from,
// when the config file gave it.
const ConfigOrigin* OriginOf(const std::string& message) {
    for (const auto& [flag, origin] : configOrigins) {
        if (message.compare(0, flag.size(), flag) != 0) continue;
        if (message.size() > flag.size() && message[flag.size()] != ' ') continue;
        return &origin;
    }
    return nullptr;
}

}  // namespace

std::string WithConfigOrigin(const std::string& message) {
    const ConfigOrigin* origin = OriginOf(message);
    if (!origin) return message;
    return origin->path + " line " + std::to_string(origin->line) + ", key '" + origin->key + "'" +
           (origin->section.empty() ? "" : " in [" + origin->section + "]") + ": " + message;
}

void FlagsChecked() {
    if (checkedConfig) throw ValuesChecked{};
}

std::vector<std::string> RefusedConfigValues(const std::string& path) {
    std::vector<std::string> refused;
    const auto add = [&](const std::string& message) {
        if (std::find(refused.begin(), refused.end(), message) == refused.end()) refused.push_back(message);
    };
    const std::string command = currentCommand;
    for (const Command& checked : allCommands) {
        if (checked.name == command) continue;
        currentCommand = checked.name;
        checkedConfig = path;
        skippedLines.clear();
        // A command stops at the first value it refuses: that value is left
        // out and the command run again, until it takes the rest.
        for (bool done = false; !done;) {
            configOrigins.clear();
            done = true;
            try {
                checked.run({});
                add(std::string(checked.name) + ": did not stop before acting on its flags");
            } catch (const ValuesChecked&) {
            } catch (const std::exception& e) {
                const ConfigOrigin* origin = OriginOf(e.what());
                if (origin && skippedLines.insert(origin->line).second) {
                    add(WithConfigOrigin(e.what()));
                    done = false;
                } else {
                    const std::string message = e.what();
                    add(message.starts_with(std::string(checked.name) + " ") ? message
                                                                             : checked.name + (": " + message));
                }
            }
        }
    }
    checkedConfig.reset();
    skippedLines.clear();
    configOrigins.clear();
    currentCommand = command;
    return refused;
}

std::string WithoutPasswords(std::string text) {
    const std::lock_guard lock(passwordsMutex);
    for (const std::string& password : passwords) text = Blotted(std::move(text), password);
    return text;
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

unsigned PositiveNumber(const CommandLine& line, const std::string& flag, unsigned fallback, const std::string& unit) {
    const std::optional<std::string> text = line.Value(flag);
    if (!text) return fallback;
    const std::optional<unsigned> value = ParseDigits<unsigned>(*text);
    if (!value || *value == 0 || *value > 100000) {
        throw UsageError(flag + " takes a positive whole number" + (unit.empty() ? "" : " of " + unit) + ", not '" +
                         *text + "'");
    }
    return *value;
}

}  // namespace prelume::server
