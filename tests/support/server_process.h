// Running prelume-server as the tests' subject: one-shot commands, and a
// serving process on a free loopback port, stopped when the test ends. The
// processes are the shared ChildProcess, CommandResult and RunProgram.
#pragma once

#include "tests/support/child_process.h"

#include <string>
#include <vector>

namespace prelume::test {

// Runs prelume-server with `args` to completion.
CommandResult RunServerCommand(const std::vector<std::string>& args);

// `prelume-server serve` on 127.0.0.1 port 0, ready when constructed.
class ServerProcess {
public:
    explicit ServerProcess(const std::string& catalogue, std::vector<std::string> extraArgs = {});
    int Port() const { return port_; }
    ChildProcess& Process() { return process_; }

private:
    ChildProcess process_;
    int port_ = 0;
};

// A directory under /tmp removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);

}  // namespace prelume::test
