// The flags of the prelume-server commands: the command line read by
// common/command_line.h, with the config file behind it.
#pragma once

#include "common/command_line.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace prelume::server {

// The flags a command takes, declared once: its command line is read with
// them, and a config file's sections and keys are checked against them.
struct CommandFlags {
    std::set<std::string> valueFlags;  // --flag VALUE
    std::set<std::string> switches;    // --flag
};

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

// Called by every command once it has read and checked the values of all its
// flags, before it acts on them. `config` runs each command up to here with
// the config file's values (RefusedConfigValues): a value that a command would
// refuse is found by the very code that refuses it.
void FlagsChecked();

// Runs every command but `config` with the values the config file at `path`
// gives it, up to FlagsChecked, and returns what they refuse, one message a
// value (with the file, line and key), or one for a command that refuses
// something else. Empty when every command takes the file.
std::vector<std::string> RefusedConfigValues(const std::string& path);

// The value of `flag`, a whole number from 1 to 100000 (`unit`, when given,
// names what it counts in the message: "seconds"), or `fallback` when the
// flag is not given; throws UsageError for anything else.
unsigned PositiveNumber(const CommandLine& line, const std::string& flag, unsigned fallback,
                        const std::string& unit = "");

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
