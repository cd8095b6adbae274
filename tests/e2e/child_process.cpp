/*
 * Starts a program with its standard error on a pipe, reads that pipe by lines and reaps the
 * child. ReadErrorLine and WaitForExit each work against a steady-clock deadline. The status
 * WaitForExit stores tells later calls, Terminate and through it the destructor that the child is
 * already reaped. RunProgram joins these steps into one blocking call.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace prelume::e2e {

namespace {

// An inherited entry whose name is in `extra` is left out: with LANG=C inherited and LANG=pt in
// `extra`, the child gets only LANG=pt.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (!extra.contains(name)) out.push_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// until the spawn has returned. The null marks the array's end.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Death by SIGKILL, signal 9, gives 137.
int DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env, int keepFd) {
    int errorPipe[2];
    // Both ends close at exec; the copy made on standard error stays open in the child.
    if (pipe2(errorPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (keepFd >= 0) {
        // dup2 onto itself does not clear FD_CLOEXEC, so pass it through a spare number.
        posix_spawn_file_actions_adddup2(&actions, keepFd, 100);
        posix_spawn_file_actions_adddup2(&actions, 100, keepFd);
    }
    std::vector<std::string> envStrings = Environment(env);
    std::vector<char*> envp = Pointers(envStrings);
    std::vector<char*> args = Pointers(argv);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, reading would never reach end of file.
    close(errorPipe[1]);
    if (rc != 0) {
        close(errorPipe[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    errorFd_ = errorPipe[0];
}

ChildProcess::~ChildProcess() {
    Terminate();
    if (errorFd_ >= 0) close(errorFd_);
}

std::optional<std::string> ChildProcess::ReadErrorLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto nl = buffered_.find('\n'); nl != std::string::npos) {
            std::string line = buffered_.substr(0, nl);
            buffered_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{errorFd_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above
        // decides.
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(errorFd_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffered_.append(chunk, std::size_t(n));
    }
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = DecodeStatus(status);
            return status_;
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void ChildProcess::Terminate() {
    // Once the child is reaped its id may belong to another process, so no signal is sent.
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        WaitForExit(std::chrono::seconds(5));
    }
}

int RunProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    try {
        ChildProcess child(argv, env);
        // Draining standard error keeps the child from blocking on a full pipe. The loop ends at
        // end of file or after 30 seconds without a full line.
        while (child.ReadErrorLine(std::chrono::seconds(30))) {
        }
        return child.WaitForExit(std::chrono::seconds(30)).value_or(-1);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace prelume::e2e
