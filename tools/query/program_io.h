// What prelume-query takes from and gives to the system, one file per
// platform: its arguments as UTF-8, and its text written as UTF-8 bytes to a
// pipe or a file (on a Windows console, as the console shows text).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace prelume {

// The arguments after the program's name, in UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Writes UTF-8 text to standard output; false when it could not be written whole.
bool WriteOutput(std::string_view text);

// Writes UTF-8 text to standard error.
void WriteError(std::string_view text);

}  // namespace prelume
