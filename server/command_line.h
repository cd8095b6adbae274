// What the prelume-server commands share on their command line.
#pragma once

#include "common/command_line.h"

#include <set>
#include <string>
#include <vector>

namespace prelume::server {

// The flags of one command; throws UsageError for a mistake.
CommandLine ReadCommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                            const std::set<std::string>& switches);

// The catalogue used when --catalogue is not given:
// ${XDG_DATA_HOME:-$HOME/.local/share}/prelume/catalogue.db
std::string DefaultCataloguePath();

// Creates the directory that will hold `file`, with its parents.
void CreateParentDirectory(const std::string& file);

}  // namespace prelume::server
