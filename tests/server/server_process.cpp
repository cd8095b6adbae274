#include "tests/server/server_process.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace prelume::test {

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
        while (true) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return !paused_; });
            }
            if ((n = ::read(errFd_, buffer, sizeof buffer)) <= 0) break;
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

void ChildProcess::PauseReading(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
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
