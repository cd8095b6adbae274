// The command line of Prelume's programs, read with getopt_long: "--name
// VALUE", "--name=VALUE", switches, --help and -h, positional arguments in any
// place, and "--" before positional arguments that begin with '-'.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace prelume {

// A mistake on the command line; the message is one line that names the flag.
struct CommandLineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // `args` without the program's name; flags are named with their dashes
    // ("--catalogue"). Throws CommandLineError for an unknown flag, a flag
    // without its value and a switch given a value.
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                const std::set<std::string>& switches);

    bool Help() const { return help_; }
    bool Has(const std::string& name) const { return switches_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

    // Values from elsewhere (a config file): `value` for the flag `name`
    // unless the command line gave it one; a switch turned on.
    void AddDefault(const std::string& name, const std::string& value) { values_.emplace(name, value); }
    void AddSwitch(const std::string& name) { switches_.insert(name); }
    const std::map<std::string, std::string>& Values() const { return values_; }

private:
    bool help_ = false;
    std::map<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> positional_;
};

}  // namespace prelume
