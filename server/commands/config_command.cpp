#include "server/base/error.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/config_file.h"

#include <cstdio>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server config [--config FILE] [COMMAND FLAG]\n"
    "\n"
    "Checks the config file (default /etc/prelume/server.conf) as every command would\n"
    "read it: unknown sections and keys, and a password in a file that every user may\n"
    "read, are errors. Prints what each command takes from it, passwords as ***.\n"
    "\n"
    "With COMMAND FLAG (e.g. 'sync source'): prints nothing and exits 0 when the file\n"
    "gives COMMAND a value for --FLAG, else says so and exits 1 (the sync timer's\n"
    "condition: no sync without a configured source).\n"
    "\n"
    "  --config FILE  the config file to check\n";

}  // namespace

const CommandFlags kConfigFlags = {};

void ConfigCommand(const std::vector<std::string>& args) {
    const CommandLine line = ReadCommandLine(args, kConfigFlags);
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return;
    }
    const auto& positional = line.Positional();
    if (positional.size() != 0 && positional.size() != 2) throw UsageError("config takes COMMAND FLAG or nothing");
    const auto path = ConfigPath(line);
    const auto values = path ? ConfigValues(*path) : decltype(ConfigValues("")){};
    if (positional.size() == 2) {
        const auto command = values.find(positional[0]);
        const bool given = command != values.end() && command->second.count("--" + positional[1]) != 0;
        if (!given) {
            throw ServerError((path ? *path : std::string(kDefaultConfigPath)) + " gives " + positional[0] + " no --" +
                              positional[1] + ": nothing to do");
        }
        return;
    }
    if (!path) {
        Report(std::string("no config file (") + kDefaultConfigPath + " does not exist)");
        return;
    }
    std::string text = "# " + *path + ": what each command takes from it\n";
    for (const auto& [command, flags] : values) {
        if (flags.empty()) continue;
        text += "[" + command + "]\n";
        for (const auto& [flag, value] : flags) text += flag.substr(2) + " = " + value + "\n";
    }
    std::fputs(WithoutPasswords(text).c_str(), stdout);
}

}  // namespace prelume::server
