/*
 * Checks the config file and prints what each command would take from it, or answers whether one
 * command gets one flag. The question form ends early with success or an error and prints no
 * listing. The listing form goes on to test whether the service's user can read the file, then
 * runs each declared check on the values, and prints only if both pass.
 */
#include "server/base/error.h"
#include "server/commands/command_flags.h"
#include "server/commands/commands.h"
#include "server/commands/config_file.h"
#include "server/commands/service_user.h"

#include <cstdio>

namespace prelume::server {

namespace {

constexpr const char* kHelp =
    "Usage: prelume-server config [--config FILE] [COMMAND FLAG]\n"
    "\n"
    "Checks the config file (default /etc/prelume/server.conf) as every command would\n"
    "read it: unknown sections and keys, a value that the command taking it refuses, a\n"
    "password in a file that every user may read, and (run as root) a file that the\n"
    "service's user (prelume; PRELUME_SERVICE_USER for another) cannot read are\n"
    "errors (exit 2). Prints what each command takes from it, passwords as ***.\n"
    "\n"
    "With COMMAND FLAG (e.g. 'sync source'): prints nothing and exits 0 when the file\n"
    "gives COMMAND a value for --FLAG, else says so and exits 1 (the sync timer's\n"
    "condition: no sync without a configured source).\n"
    "\n"
    "  --config FILE  the config file to check\n";

}  // namespace

// The table is empty, so a config section for this command can hold no key.
const CommandFlags kConfigFlags = {};

void ConfigCommand(const std::vector<std::string>& args) {
    // Unknown sections and keys, and a file that cannot be parsed, already throw here.
    const CommandLine line = ReadCommandLine(args, kConfigFlags);
    if (line.Help()) {
        std::fputs(kHelp, stdout);
        return;
    }
    const auto& positional = line.Positional();
    if (positional.size() != 0 && positional.size() != 2) throw UsageError("config takes COMMAND FLAG or nothing");
    const auto path = ConfigPath(line);
    // The decltype only names the map's type and calls nothing; without a file the map is empty.
    const auto values = path ? ConfigValues(*path) : decltype(ConfigValues("")){};
    if (positional.size() == 2) {
        const auto command = values.find(positional[0]);
        // A switch the file turns off is not in the map, so it counts as not given.
        const bool given = command != values.end() && command->second.count("--" + positional[1]) != 0;
        if (!given) {
            // A plain ServerError, unlike the ConfigError used below, keeps "nothing configured"
            // apart from "configured wrongly" in the exit code.
            throw ServerError((path ? *path : std::string(kDefaultConfigPath)) + " gives " + positional[0] + " no --" +
                              positional[1] + ": nothing to do");
        }
        return;
    }
    if (!path) {
        Report(std::string("no config file (") + kDefaultConfigPath + " does not exist)");
        return;
    }
    if (const auto reason = ServiceUserCannotRead(*path)) {
        throw ConfigError("the service's user " + ServiceUser() + " cannot read " + *path + " (" + *reason +
                          "): the service and sync would stop there; give it to group " + ServiceUser() +
                          " with mode 0640 (chgrp " + ServiceUser() + " " + *path + " && chmod 0640 " + *path + ")");
    }
    const std::vector<std::string> refused = RefusedConfigValues(*path);
    // A single refusal is thrown as it stands, since it already names its place or command.
    // Several become the details under one line with their number.
    if (refused.size() == 1) throw ConfigError(refused.front());
    if (!refused.empty()) {
        throw ConfigError(*path + ": " + std::to_string(refused.size()) + " values that their command refuses",
                          refused);
    }
    std::string text = "# " + *path + ": what each command takes from it\n";
    for (const auto& [command, flags] : values) {
        if (flags.empty()) continue;
        text += "[" + command + "]\n";
        // Cutting the two dashes turns "--listen" back into the key "listen", so the listing has
        // the form of a config file.
        for (const auto& [flag, value] : flags) text += flag.substr(2) + " = " + value + "\n";
    }
    // Blotting works because ReadCommandLine noted the passwords of this same file earlier in the
    // run.
    std::fputs(WithoutPasswords(text).c_str(), stdout);
}

}  // namespace prelume::server
