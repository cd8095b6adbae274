// The flags of the prelume-server commands: the command line read by
// common/command_line.h, with the config file behind it.
#pragma once

#include "common/command_line.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace prelume::server {

// Checks a value of `flag` ("--threads") with the very function that the
// command taking it parses it with; throws what that function throws
// (UsageError naming the flag; ServerError for a file it cannot read).
using ValueCheck = void (*)(const std::string& flag, const std::string& value);

// The check of a value that `Parse(value)` (or `Parse(flag, value)`) reads.
template <auto Parse>
void CheckWith(const std::string& flag, const std::string& value) {
    if constexpr (std::is_invocable_v<decltype(Parse), const std::string&, const std::string&>) {
        (void)Parse(flag, value);
    } else {
        (void)Parse(value);
    }
}

// A flag of a command, as the command's table declares it.
struct Flag {
    std::string name;         // "--listen"
    std::string argument;     // its value in --help ("ADDR:PORT"); empty for a switch
    ValueCheck check;         // the check of its value; null for a switch
    std::string description;  // its text in --help, lines split by '\n'
    bool IsSwitch() const { return check == nullptr; }
};

// The flags a command takes, declared once: its command line is read with
// them, a config file's sections and keys are checked against them, `config`
// checks each value the file gives the command with its check, and the
// command's --help lists them.
struct CommandFlags {
    std::vector<Flag> flags;  // in the order of --help
    // What the command checks across its values once each is read
    // ("sync needs --query-file"), or null; throws as ValueCheck does.
    void (*checkTogether)(const CommandLine& line) = nullptr;

    const Flag* Find(const std::string& name) const;
};

// The lines of `flags` in a command's --help: "  --name ARGUMENT", then the
// description from `column` on (on the next line when the name and argument
// leave no room).
std::string FlagsHelp(std::span<const Flag> flags, std::size_t column);

// A command of prelume-server: its name, its flags and what runs it with the
// arguments after the name.
struct Command {
    const char* name;
    const CommandFlags* flags;
    void (*run)(const std::vector<std::string>& args);
};

// Set by main before it runs `current`: every command, so that
// ReadCommandLine can check the config file's sections and keys against the
// flags each command declares.
void SetCommands(std::span<const Command> commands, const std::string& current);

// The flags of one command; throws UsageError for a mistake. Every command
// also takes --config FILE: flags not on the command line are taken from that
// config file (default /etc/prelume/server.conf when it exists), from the
// section named after the command, else from the shared keys before the first
// section. Throws ConfigError for an unknown section or key anywhere in the
// file.
CommandLine ReadCommandLine(const std::vector<std::string>& args, const CommandFlags& flags);

// Checks every value that the config file at `path` gives each command
// with the checks its flags declare, and returns what they refuse, in the
// file's line order: one message a value (with the file, line and key), or
// one naming the command for a refusal without a key to blame. Empty when
// every command takes the file. Runs no command.
std::vector<std::string> RefusedConfigValues(const std::string& path);

// The value of `flag`, a whole number from 1 to 100000 (`unit`, when given,
// names what it counts in the message: "seconds"), or `fallback` when the
// flag is not given; throws UsageError for anything else.
unsigned PositiveNumber(const CommandLine& line, const std::string& flag, unsigned fallback,
                        const std::string& unit = "");
// The value `text` of `flag` as PositiveNumber reads it: a count, or seconds.
unsigned PositiveCount(const std::string& flag, const std::string& text);
unsigned PositiveSeconds(const std::string& flag, const std::string& text);

// The config file that ReadCommandLine reads: --config, else the default
// path when that file exists.
std::optional<std::string> ConfigPath(const CommandLine& line);

// What each command takes from the config file at `path` when its command
// line gives no flag: command -> flag ("--listen") -> value (switches "yes").
// Throws ConfigError as ReadCommandLine does.
std::map<std::string, std::map<std::string, std::string>> ConfigValues(const std::string& path);

// A message about a flag ("--threads takes ..."), with the config file, line
// and key in front when the flag's value came from the config file.
std::string WithConfigOrigin(const std::string& message);

// `text` with each password given on the command line or in the config file
// (see PasswordIn) replaced by "***": what is printed never holds one.
std::string WithoutPasswords(std::string text);

// The catalogue used when --catalogue is not given:
// ${XDG_DATA_HOME:-$HOME/.local/share}/prelume/catalogue.db
std::string DefaultCataloguePath();

}  // namespace prelume::server
