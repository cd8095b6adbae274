// The commands of prelume-server. Each takes the arguments after its name and
// returns the process exit code: 0 done, 1 failed, 2 wrong usage. A command
// may also throw: main reports a UsageError as wrong usage (2) and any other
// failure as failed (1).
#pragma once

#include <string>
#include <vector>

namespace prelume::server {

int ServeCommand(const std::vector<std::string>& args);
int ImportCommand(const std::vector<std::string>& args);
int ExportCommand(const std::vector<std::string>& args);

// "prelume-server: <message>" on standard error.
void PrintError(const std::string& message);

}  // namespace prelume::server
