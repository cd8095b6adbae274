// Programs that a test starts as real processes: the price server, the
// query program, the terminal, an X server. Standard output and standard
// error are collected by a thread, so that a chatty child never blocks on a
// full pipe, and the child is reaped with wait4 so that its peak memory is
// known once it has ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace prelume::test {

struct ChildOptions {
    // Added to the test's own environment, replacing a variable of the same name.
    std::map<std::string, std::string> env = {};
    // When not -1, stays open in the child under its own number.
    int keepFd = -1;
    // When not empty, the child starts in this folder (a program named with
    // a relative path is then looked for from there).
    std::string workingDirectory = {};
};

class ChildProcess {
public:
    // Starts `program` (found on PATH unless it holds a slash) with `args`,
    // standard input reading /dev/null. Throws when it cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, ChildOptions options = {});
    ~ChildProcess();  // SIGTERM, then SIGKILL if it lingers

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits until standard error holds `text`; false on time-out or when the
    // child closes it first.
    bool WaitForError(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // What it wrote so far; all of it once it has ended.
    std::string ErrorText();
    std::string OutputText();
    // Stops (or resumes) reading standard error, as a log that nobody reads:
    // once the pipe is full, the child's writes to it block.
    void PauseReading(bool paused);

    void Signal(int signal);  // nothing once it has ended
    bool Running();

    // Its exit status once it has ended (exit code, or 128 + signal), or
    // nothing if it is still running after `timeout`.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    // Its exit code once it has ended, -1 when a signal ended it; kills it
    // and throws when it is still running after `timeout`.
    int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Once it has ended: the signal that ended it (0 if none), and its peak
    // resident memory as wait4 reports it.
    int TermSignal() const { return termSignal_; }
    long PeakRssBytes() const { return peakRssBytes_; }

    void Terminate();  // SIGTERM, then SIGKILL if it lingers; waits for the end

private:
    bool Reap(bool block);
    void StopReading();
    void ReadStreams();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int exitCode_ = -1;
    int termSignal_ = 0;
    long peakRssBytes_ = 0;

    int outFd_ = -1;
    int errFd_ = -1;
    int wakeFds_[2] = {-1, -1};  // written once the child has ended: read what is left and stop
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    bool errClosed_ = false;
    bool paused_ = false;
    std::thread reader_;
};

struct CommandResult {
    int exitCode = -1;  // -1 when a signal ended it
    std::string out;
    std::string err;
    int signal = 0;  // the signal that ended it, 0 if none
    long peakRssBytes = 0;
};

// Runs `program` with `args` to its end; SIGKILL when it runs past `timeout`.
CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const ChildOptions& options = {}, std::chrono::milliseconds timeout = std::chrono::minutes(5));

}  // namespace prelume::test
