// prelume-server: the price server of the Prelume terminal, and the commands
// that fill its catalogue.
#include "server/command_line.h"
#include "server/commands.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "Usage: prelume-server COMMAND [FLAGS]\n"
    "\n"
    "Commands:\n"
    "  serve    answer price pages (GET /barcode?param=CODE) from the catalogue\n"
    "  import   load a CSV file into the catalogue, all rows or none\n"
    "  export   write the catalogue as CSV\n"
    "\n"
    "'prelume-server COMMAND --help' describes each command.\n";

// Runs one command, turning what it throws into a one-line message and the
// exit code.
int Run(const char* name, int (*command)(const std::vector<std::string>&), const std::vector<std::string>& args) {
    using namespace prelume::server;
    try {
        return command(args);
    } catch (const UsageError& e) {
        PrintError(std::string(e.what()) + " (see prelume-server " + name + " --help)");
        return 2;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace prelume::server;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& command = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "serve") return Run("serve", ServeCommand, rest);
    if (command == "import") return Run("import", ImportCommand, rest);
    if (command == "export") return Run("export", ExportCommand, rest);
    PrintError("unknown command '" + command + "' (see prelume-server --help)");
    return 2;
}
