/*
 * Passes arguments and text through as plain bytes, with no conversion.
 */
#include "tools/query/program_io.h"

#include <cstdio>

namespace prelume {

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

bool WriteOutput(std::string_view text) {
    // Flushing brings out write errors that buffering would otherwise hide.
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void WriteError(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

}  // namespace prelume
