// Flags of the prelume-server commands: "--name VALUE", "--name=VALUE",
// switches, positional arguments and --help.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace prelume::server {

// A mistake on the command line; the message is one line.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CommandLine {
public:
    // Throws UsageError for an unknown flag or a flag without its value.
    CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                const std::set<std::string>& switches);

    bool Help() const { return help_; }
    bool Has(const std::string& name) const { return switches_.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positional() const { return positional_; }

private:
    bool help_ = false;
    std::map<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> positional_;
};

// The catalogue used when --catalogue is not given:
// ${XDG_DATA_HOME:-$HOME/.local/share}/prelume/catalogue.db
std::string DefaultCataloguePath();

// Creates the directory that will hold `file`, with its parents.
void CreateParentDirectory(const std::string& file);

}  // namespace prelume::server
