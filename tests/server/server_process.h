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

// A child process whose standard error is collected by a thread, so that a
// chatty child never blocks on a full pipe.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();  // SIGKILL if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until standard error holds `text`; false on time-out or exit.
    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string ErrorText();
    // Stops (or resumes) reading standard error: a log nobody reads.
    void PauseReading(bool paused);

    void Signal(int signal);
    // Exit code after the process ends (-1 when a signal ended it); waits up to `timeout`.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Running();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string err_;
    bool errClosed_ = false;
    bool paused_ = false;
    std::thread reader_;
};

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
