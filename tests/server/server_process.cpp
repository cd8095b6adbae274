#include "tests/server/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace prelume::test {

namespace {

std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

void ReadAll(int fd, std::string& into) {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) into.append(buffer, static_cast<std::size_t>(n));
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    auto argv = Argv(program, args);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    CommandResult result;
    std::thread errReader([&] { ReadAll(err[0], result.err); });
    ReadAll(out[0], result.out);
    errReader.join();
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = ExitCode(status);
    return result;
}

CommandResult RunServerCommand(const std::vector<std::string>& args) { return RunProgram(PRELUME_SERVER_BIN, args); }

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    auto argv = Argv(program, args);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(err[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(err[1]);
    errFd_ = err[0];
    reader_ = std::thread([this] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(errFd_, buffer, sizeof buffer)) > 0) {
            std::lock_guard lock(mutex_);
            err_.append(buffer, static_cast<std::size_t>(n));
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        errClosed_ = true;
        changed_.notify_all();
    });
}

ChildProcess::~ChildProcess() {
    if (Running()) {
        ::kill(pid_, SIGKILL);
        Wait();
    }
    reader_.join();
    ::close(errFd_);
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return err_.find(text) != std::string::npos || errClosed_; }) &&
           err_.find(text) != std::string::npos;
}

std::string ChildProcess::ErrorText() {
    std::lock_guard lock(mutex_);
    return err_;
}

void ChildProcess::Signal(int signal) {
    if (!reaped_) ::kill(pid_, signal);
}

bool ChildProcess::Running() {
    if (reaped_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            reaped_ = true;
            throw std::runtime_error("child did not end in time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ExitCode(status_);
}

ServerProcess::ServerProcess(const std::string& catalogue, std::vector<std::string> extraArgs)
    : process_(PRELUME_SERVER_BIN, [&] {
          std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--catalogue", catalogue};
          args.insert(args.end(), extraArgs.begin(), extraArgs.end());
          return args;
      }()) {
    if (!process_.WaitForError("listening on 127.0.0.1:") || !process_.WaitForError("decimal separator")) {
        throw std::runtime_error("prelume-server did not start: " + process_.ErrorText());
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
