// A program started by a test and stopped by it: its own environment, its
// standard error readable line by line, killed by its id and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace prelume::e2e {

class ChildProcess {
public:
    // Starts `argv` (argv[0] found on PATH unless it holds a slash) with the test's environment plus `env`.
    // `keepFd`, when not -1, stays open in the child under its own number.
    ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {}, int keepFd = -1);
    ~ChildProcess();  // SIGTERM, then SIGKILL if it lingers

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // The next line of its standard error (without the newline), or nothing
    // when it ends or `timeout` passes first.
    std::optional<std::string> ReadErrorLine(std::chrono::milliseconds timeout);

    // Its exit status once it has ended (exit code, or 128 + signal), or
    // nothing if it is still running after `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);

    void Terminate();

private:
    pid_t pid_ = -1;
    int errorFd_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// Runs a program to its end and returns its exit status (-1 if it cannot run).
int RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

}  // namespace prelume::e2e
