/*
 * Turns a command's declared flags into a parsed command line, with gaps filled from the config
 * file. SetCommands must run first, because the config file is checked against the flags of every
 * command. ReadCommandLine then parses, notes passwords, and lets the command's section and after
 * it the shared keys supply what is missing. It leaves two records for later messages: where each
 * config value came from, and which passwords to blot out. ConfigValues and RefusedConfigValues
 * run the same lookup for each command with an empty command line, to show or check what the file
 * gives.
 */
#include "server/commands/command_flags.h"

#include "common/decimal.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/commands/config_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

namespace prelume::server {

namespace {

// The place in the config file that supplied a flag's value, kept so that a later complaint about
// the flag can point there. An empty `section` means a shared key.
struct ConfigOrigin {
    std::string path;
    int line;
    std::string key;
    std::string section;
};

// One command runs per process; these are written before it reads its
// flags, and read when its failure is reported.
std::span<const Command> allCommands;
// Names the section that ReadCommandLine looks in before the shared keys.
std::string currentCommand;
// A flag given on the command line has no entry here, so a message about it is not blamed on the
// file.
std::map<std::string, ConfigOrigin> configOrigins;  // flag ("--threads") -> where its value came from
// Guards `passwords` alone; the variables above rely on being written before they are read.
std::mutex passwordsMutex;
std::set<std::string> passwords;

// A value without a password adds nothing, so the set holds only non-empty text to search for, and
// a password given twice is kept once.
void KeepPassword(const std::string& value) {
    const std::string_view password = PasswordIn(value);
    if (password.empty()) return;
    const std::lock_guard lock(passwordsMutex);
    passwords.emplace(password);
}

// Lists value flags first and switches after them, each group sorted by its set. The dashes are
// dropped so the names read as config keys: a switch --a and a value flag --b give "b, a".
std::string FlagNames(const CommandFlags& flags) {
    std::set<std::string> values;
    std::set<std::string> switches;
    for (const Flag& flag : flags.flags) (flag.IsSwitch() ? switches : values).insert(flag.name);
    std::string names;
    for (const auto* group : {&values, &switches}) {
        for (const std::string& flag : *group) names += (names.empty() ? "" : ", ") + flag.substr(2);
    }
    return names;
}

// The command line of a command with these flags: its value flags, and --config.
std::set<std::string> ValueFlagNames(const CommandFlags& flags) {
    // --config is added here instead of relying on the table, so even a command with an empty
    // table accepts it.
    std::set<std::string> names = {"--config"};
    for (const Flag& flag : flags.flags) {
        if (!flag.IsSwitch()) names.insert(flag.name);
    }
    return names;
}

std::set<std::string> SwitchNames(const CommandFlags& flags) {
    std::set<std::string> names;
    for (const Flag& flag : flags.flags) {
        if (flag.IsSwitch()) names.insert(flag.name);
    }
    return names;
}

// False for an undeclared flag, as is TakesSwitch. That is how TakeFromConfig passes over a shared
// key meant for some other command.
bool TakesValue(const CommandFlags& flags, const std::string& name) {
    const Flag* flag = flags.Find(name);
    return flag && !flag->IsSwitch();
}

bool TakesSwitch(const CommandFlags& flags, const std::string& name) {
    const Flag* flag = flags.Find(name);
    return flag && flag->IsSwitch();
}

// Where a value from the config file came from: "FILE line 3, key 'threads' in [serve]".
std::string Where(const ConfigOrigin& origin) {
    return origin.path + " line " + std::to_string(origin.line) + ", key '" + origin.key + "'" +
           (origin.section.empty() ? "" : " in [" + origin.section + "]");
}

// Whether `message` is about `flag`: it begins with the flag's name and a blank.
bool IsAbout(const std::string& message, const std::string& flag) {
    // The character after the name must be a blank or the end of the message; otherwise "--thread"
    // would claim a message that starts with "--threads takes".
    return message.compare(0, flag.size(), flag) == 0 && (message.size() == flag.size() || message[flag.size()] == ' ');
}

// Every section and key of the file must be a command and one of its flags
// (a shared key: a flag of some command).
void CheckConfig(const ConfigFile& config, const std::map<std::string, CommandFlags>& flags) {
    for (const ConfigEntry& entry : config.entries) {
        const std::string where = config.path + " line " + std::to_string(entry.line) + ", key '" + entry.key + "'";
        const std::string flag = "--" + entry.key;
        if (entry.section.empty()) {
            // One command taking the flag is enough for a shared key; the commands that don't take
            // it ignore it. A key in a section gets no such leeway and must belong to that very
            // command.
            bool known = false;
            for (const auto& [name, command] : flags) {
                known = known || command.Find(flag);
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
        if (!command->second.Find(flag)) {
            throw ConfigError(where + ": unknown key in [" + entry.section + "] (" + entry.section +
                              " takes: " + FlagNames(command->second) + ")");
        }
    }
}

// Every command's declared flags, by name.
std::map<std::string, CommandFlags> DeclaredFlags() {
    // Depends on SetCommands: with no commands set the map is empty, and CheckConfig would refuse
    // every key.
    std::map<std::string, CommandFlags> flags;
    for (const Command& command : allCommands) flags[command.name] = *command.flags;
    return flags;
}
// Takes the flags of `command` that the command line did not give from the
// config file: its own section first, then the shared keys; notes in
// `origins` where each came from.
void TakeFromConfig(const ConfigFile& config, const std::string& command, CommandLine& line, const CommandFlags& flags,
                    std::map<std::string, ConfigOrigin>& origins) {
    // A switch set to "no" leaves no trace in `line`, so the decision is remembered here. With "x
    // = no" in the section and "x = yes" among the shared keys, the second pass would otherwise
    // turn x back on.
    std::set<std::string> switchesSet;  // switches the section decided, on or off
    // The order gives the precedence: the section's values are added first, and the shared pass
    // then skips flags that already have one. The empty string matches the entries before the
    // first section.
    for (const std::string& section : {command, std::string()}) {
        for (const ConfigEntry& entry : config.entries) {
            if (entry.section != section) continue;
            const std::string flag = "--" + entry.key;
            const ConfigOrigin origin{config.path, entry.line, entry.key, entry.section};
            if (TakesValue(flags, flag) && !line.Value(flag)) {
                line.AddDefault(flag, entry.value);
                origins.emplace(flag, origin);
            } else if (TakesSwitch(flags, flag) && !line.Has(flag) && !switchesSet.count(flag)) {
                bool valid = false;
                // Unreadable text also yields false, so no switch has been added by the time
                // `valid` is looked at.
                if (ReadSwitchValue(entry.value, valid)) line.AddSwitch(flag);
                if (!valid) {
                    throw ConfigError(config.path + " line " + std::to_string(entry.line) + ", key '" + entry.key +
                                      "': takes yes or no, not '" + entry.value + "'");
                }
                origins.emplace(flag, origin);
                switchesSet.insert(flag);
            }
        }
    }
}

}  // namespace

// The pointer leads into this table's own vector and holds only while that vector lives unchanged;
// null means the flag is not declared.
const Flag* CommandFlags::Find(const std::string& name) const {
    for (const Flag& flag : flags) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

std::string FlagsHelp(std::span<const Flag> flags, std::size_t column) {
    // A description that does not fit after a long name starts on its own line.
    constexpr std::size_t kWidth = 90;
    std::string text;
    for (const Flag& flag : flags) {
        std::string head = "  " + flag.name + (flag.argument.empty() ? "" : " " + flag.argument);
        const std::string first = flag.description.substr(0, flag.description.find('\n'));
        // With column 20, an 18-character head is padded to 20. A 24-character head with a first
        // line of 60 stays on one line, as 24 + 2 + 60 = 86 fits in 90; with a first line of 70 it
        // comes to 96, and the description moves to the next line.
        if (head.size() < column) {
            head.resize(column, ' ');
        } else if (head.size() + 2 + first.size() <= kWidth) {
            head += "  ";
        } else {
            head += "\n" + std::string(column, ' ');
        }
        text += head;
        for (std::size_t at = 0;;) {
            // On the last line `end` is npos, so the length passed to substr is far too large and
            // is cut at the end of the text. Later lines are indented to `column` by hand.
            const std::size_t end = flag.description.find('\n', at);
            text += flag.description.substr(at, end - at) + "\n";
            if (end == std::string::npos) break;
            at = end + 1;
            text += std::string(column, ' ');
        }
    }
    return text;
}

// Only a view of `commands` is kept, so the array behind it must outlive all flag reading.
void SetCommands(std::span<const Command> commands, const std::string& current) {
    allCommands = commands;
    currentCommand = current;
}

CommandLine ReadCommandLine(const std::vector<std::string>& args, const CommandFlags& flags) {
    // The lambda lets `line` be initialised from inside a try block, so a parse error becomes the
    // UsageError that callers expect.
    CommandLine line = [&] {
        try {
            return CommandLine(args, ValueFlagNames(flags), SwitchNames(flags));
        } catch (const CommandLineError& e) {
            throw UsageError(e.what());
        }
    }();
    // Noted before anything below can fail, so that WithoutPasswords can already blot them from
    // the resulting message.
    for (const auto& [flag, value] : line.Values()) KeepPassword(value);
    // Help returns before the config file is opened, so it still works when that file is broken.
    if (line.Help()) return line;

    if (const auto path = ConfigPath(line)) {
        const ConfigFile config = ReadConfigFile(*path);
        // Comes before the checks because their messages may quote a value, such as one refused
        // for a switch.
        for (const ConfigEntry& entry : config.entries) KeepPassword(entry.value);
        // Covers the whole file, so a mistake in another command's section stops this command too.
        CheckConfig(config, DeclaredFlags());
        TakeFromConfig(config, currentCommand, line, flags, configOrigins);
    }
    return line;
}

std::optional<std::string> ConfigPath(const CommandLine& line) {
    // An explicit path is returned without a look at the disk, so a missing file is reported by
    // ReadConfigFile. The default path counts only if it exists, and a failed lookup counts as
    // absent.
    if (auto path = line.Value("--config")) return path;
    std::error_code missing;
    if (std::filesystem::exists(kDefaultConfigPath, missing)) return kDefaultConfigPath;
    return std::nullopt;
}

// Starting from an empty command line means nothing outranks the file. The origins stay local, so
// the process-wide record used for error messages is untouched.
std::map<std::string, std::map<std::string, std::string>> ConfigValues(const std::string& path) {
    const ConfigFile config = ReadConfigFile(path);
    const auto flags = DeclaredFlags();
    CheckConfig(config, flags);
    std::map<std::string, std::map<std::string, std::string>> values;
    for (const auto& [command, taken] : flags) {
        CommandLine line({}, ValueFlagNames(taken), SwitchNames(taken));
        std::map<std::string, ConfigOrigin> origins;
        TakeFromConfig(config, command, line, taken, origins);
        // The entry for a command is created by its first value; a command that gets nothing is
        // absent from the result. A switch turned off leaves no entry either.
        for (const auto& [flag, value] : line.Values()) values[command][flag] = value;
        for (const std::string& flag : SwitchNames(taken)) {
            if (line.Has(flag)) values[command][flag] = "yes";
        }
    }
    return values;
}

std::string WithConfigOrigin(const std::string& message) {
    for (const auto& [flag, origin] : configOrigins) {
        if (IsAbout(message, flag)) return Where(origin) + ": " + message;
    }
    return message;
}

// Collects refusals instead of stopping at the first one. That holds for the declared checks; a
// file that cannot be read or a switch that is neither yes nor no still throws from here.
std::vector<std::string> RefusedConfigValues(const std::string& path) {
    const ConfigFile config = ReadConfigFile(path);
    struct Refusal {
        int line;  // of the value refused; after the last for a refusal without one
        std::string message;
    };
    std::vector<Refusal> refused;
    const auto add = [&](int line, const std::string& message) {
        const auto same = [&](const Refusal& known) { return known.message == message; };
        // A shared key refused by several commands yields the same text each time, with the same
        // line and key, and is listed once.
        if (std::none_of(refused.begin(), refused.end(), same)) refused.push_back({line, message});
    };
    // A refusal that names no flag of the command names the command.
    const auto ofCommand = [](const std::string& command, const std::string& message) {
        return message.starts_with(command + " ") ? message : command + ": " + message;
    };
    for (const Command& command : allCommands) {
        const CommandFlags& flags = *command.flags;
        CommandLine given({}, ValueFlagNames(flags), SwitchNames(flags));
        std::map<std::string, ConfigOrigin> origins;
        TakeFromConfig(config, command.name, given, flags, origins);
        for (const auto& [flag, value] : given.Values()) {
            // The lookup cannot miss: `given` starts empty, and TakeFromConfig records an origin
            // with each value it adds.
            const ConfigOrigin& origin = origins.at(flag);
            try {
                // Only value flags reach this point, so both the flag and its check are non-null.
                flags.Find(flag)->check(flag, value);
            } catch (const std::exception& e) {
                add(origin.line,
                    IsAbout(e.what(), flag) ? Where(origin) + ": " + e.what() : ofCommand(command.name, e.what()));
            }
        }
        // Across the values the file gives, refused or not: a query file
        // that cannot be read is still given.
        if (!flags.checkTogether) continue;
        try {
            flags.checkTogether(given);
        } catch (const std::exception& e) {
            // No single line is to blame, so the largest int sorts these after every refusal that
            // has one.
            add(std::numeric_limits<int>::max(), ofCommand(command.name, e.what()));
        }
    }
    // Must be stable: refusals of the same line stay in the order of the commands that made them.
    std::stable_sort(refused.begin(), refused.end(),
                     [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
    std::vector<std::string> messages;
    for (const Refusal& refusal : refused) messages.push_back(refusal.message);
    return messages;
}

std::string WithoutPasswords(std::string text) {
    const std::lock_guard lock(passwordsMutex);
    for (const std::string& password : passwords) text = Blotted(std::move(text), password);
    return text;
}

std::string DefaultCataloguePath() {
    std::filesystem::path base;
    // A variable that is set but empty counts as unset. HOME=/home/u alone gives
    // /home/u/.local/share/prelume/catalogue.db; with neither variable the path is relative to the
    // working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = ".";
    }
    return (base / "prelume" / "catalogue.db").string();
}

namespace {

// The message must begin with the flag's name, since WithConfigOrigin recognises it by that. For
// "0" with unit "seconds" it reads "--wait takes a positive whole number of seconds, not '0'".
unsigned PositiveNumberOf(const std::string& flag, const std::string& text, const std::string& unit) {
    const std::optional<unsigned> value = ParseDigits<unsigned>(text);
    if (!value || *value == 0 || *value > 100000) {
        throw UsageError(flag + " takes a positive whole number" + (unit.empty() ? "" : " of " + unit) + ", not '" +
                         text + "'");
    }
    return *value;
}

}  // namespace

// The range applies to given text only; `fallback` is returned as it is, so a caller may pass 0 to
// mean "not given".
unsigned PositiveNumber(const CommandLine& line, const std::string& flag, unsigned fallback, const std::string& unit) {
    const std::optional<std::string> text = line.Value(flag);
    return text ? PositiveNumberOf(flag, *text, unit) : fallback;
}

// This and PositiveSeconds have the two-argument form that CheckWith can call, so a table's check
// and the command's own parsing can share one function.
unsigned PositiveCount(const std::string& flag, const std::string& text) { return PositiveNumberOf(flag, text, ""); }

unsigned PositiveSeconds(const std::string& flag, const std::string& text) {
    return PositiveNumberOf(flag, text, "seconds");
}

}  // namespace prelume::server
