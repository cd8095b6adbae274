#include "tests/support/server_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace prelume::test {

CommandResult RunServerCommand(const std::vector<std::string>& args) { return RunProgram(PRELUME_SERVER_BIN, args); }

ServerProcess::ServerProcess(const std::string& catalogue, std::vector<std::string> extraArgs)
    : process_(PRELUME_SERVER_BIN, [&] {
          std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--catalogue", catalogue};
          args.insert(args.end(), extraArgs.begin(), extraArgs.end());
          return args;
      }()) {
    if (!process_.WaitForError("listening on 127.0.0.1:") || !process_.WaitForError("decimal separator")) {
        const auto status = process_.WaitForExit(std::chrono::seconds(2));
        const std::string how = !status ? "still running"
                                : process_.TermSignal() != 0
                                    ? "ended by signal " + std::to_string(process_.TermSignal())
                                    : "exit code " + std::to_string(*status);
        throw std::runtime_error("prelume-server did not start (" + how + "): " + process_.ErrorText());
    }
    const std::string err = process_.ErrorText();
    const std::string marker = "listening on 127.0.0.1:";
    port_ = std::atoi(err.c_str() + err.find(marker) + marker.size());
    if (port_ <= 0) throw std::runtime_error("no port in: " + err);
}

TempDir::TempDir() {
    char pattern[] = "/tmp/prelume-server-test-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace prelume::test
