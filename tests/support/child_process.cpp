/*
 * Spawns a program with its output and error on pipes, which a reader thread drains into two
 * strings under a mutex. Every way of waiting ends in Reap, which collects the exit status and
 * then wakes the reader through a third pipe and joins it, so the collected text is complete once
 * an end has been reported. The exit fields are set by the calling thread without the lock, so one
 * thread should do the waiting and signalling. RunProgram wraps the whole sequence into one call.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace prelume::test {

namespace {

// Copies the test's environment except for the names in `extra`, then appends those, so no name
// from `extra` occurs twice. With TZ=UTC in `extra`, an inherited "TZ=..." is left out and
// "TZ=UTC" is added at the end.
std::vector<std::string> Environment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (!extra.contains(entry.substr(0, entry.find('=')))) out.push_back(entry);
    }
    for (const auto& [name, value] : extra) out.push_back(name + "=" + value);
    return out;
}

// Builds the null-terminated array that exec expects. The pointers lead into `strings`, which must
// stay alive and unchanged until the spawn is over.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

void Pipe(int fds[2]) {
    // Close-on-exec keeps these descriptors out of other programs started meanwhile. A stray copy
    // of a write end would hold the pipe open after the child has gone.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));
}

// Appends what `fd` holds now; false once it is closed (or broken).
bool ReadAvailable(int fd, std::string& into, std::mutex& mutex) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            // The lock covers the append alone, so a caller asking for the text never waits for a
            // read.
            std::lock_guard lock(mutex);
            into.append(chunk, std::size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means drained but still open. A read of 0 is the end of the stream and, like any
        // other error, gives false.
        return n < 0 && errno == EAGAIN;
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, ChildOptions options) {
    int outPipe[2], errPipe[2];
    Pipe(outPipe);
    Pipe(errPipe);
    Pipe(wakeFds_);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    if (options.keepFd >= 0) {
        // dup2 onto itself does not clear FD_CLOEXEC, so pass it through a spare number.
        const int spare = options.keepFd == 100 ? 101 : 100;
        // For keepFd 5 the steps are 5 to 100, 100 back to 5, close 100. Copies made by dup2 do
        // not carry close-on-exec, so 5 survives the exec, and the spare has to be closed by hand.
        posix_spawn_file_actions_adddup2(&actions, options.keepFd, spare);
        posix_spawn_file_actions_adddup2(&actions, spare, options.keepFd);
        posix_spawn_file_actions_addclose(&actions, spare);
    }
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    std::vector<std::string> envStrings = Environment(options.env);
    std::vector<char*> envp = Pointers(envStrings);
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = Pointers(argvStrings);
    const int rc = posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the reader would never see the end of the
    // streams.
    close(outPipe[1]);
    close(errPipe[1]);
    // posix_spawnp returns the error number, so the message is made from rc and not from errno.
    if (rc != 0) {
        for (int fd : {outPipe[0], errPipe[0], wakeFds_[0], wakeFds_[1]}) close(fd);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    // ReadAvailable reads until EAGAIN, so the read ends must not block. The child's write ends
    // are unaffected and still block when a pipe is full.
    fcntl(outFd_, F_SETFL, O_NONBLOCK);
    fcntl(errFd_, F_SETFL, O_NONBLOCK);
    // Started last, because the thread uses the descriptors set above.
    reader_ = std::thread([this] { ReadStreams(); });
}

ChildProcess::~ChildProcess() {
    Terminate();
    StopReading();
    // Closed only after the reader has been joined, since it polls these descriptors.
    for (int fd : {outFd_, errFd_, wakeFds_[0], wakeFds_[1]}) close(fd);
}

void ChildProcess::ReadStreams() {
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        bool paused;
        {
            std::lock_guard lock(mutex_);
            paused = paused_;
        }
        // poll skips negative descriptors, which is how a closed or paused stream drops out
        // without changing the array's layout.
        pollfd fds[3] = {{outOpen ? outFd_ : -1, POLLIN, 0},
                         {errOpen && !paused ? errFd_ : -1, POLLIN, 0},
                         {wakeFds_[0], POLLIN, 0}};
        // While paused, look again now and then for the resume.
        if (poll(fds, 3, paused ? 20 : -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Woken once the child has ended: what it wrote is in the pipes now;
        // a process it left behind may hold them open, so do not wait for the close.
        const bool last = fds[2].revents != 0;
        if (outOpen && (fds[0].revents || last)) outOpen = ReadAvailable(outFd_, out_, mutex_);
        // The last round reads standard error even while paused, so the final text has what was
        // left in the pipe.
        if (errOpen && (fds[1].revents || last)) errOpen = ReadAvailable(errFd_, err_, mutex_);
        changed_.notify_all();
        if (last) break;
    }
    std::lock_guard lock(mutex_);
    // Set however the loop ended, so that WaitForError gives up at once instead of sitting out its
    // time-out.
    errClosed_ = true;
    changed_.notify_all();
}

void ChildProcess::StopReading() {
    // Reap and the destructor both come here; after the first join this makes the second call do
    // nothing.
    if (!reader_.joinable()) return;
    const char byte = 0;
    while (write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    reader_.join();
}

bool ChildProcess::WaitForError(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The wait also ends when the stream closes, so the text is looked up again to tell success
    // from an early end.
    return changed_.wait_for(lock, timeout, [&] { return err_.find(text) != std::string::npos || errClosed_; }) &&
           err_.find(text) != std::string::npos;
}

void ChildProcess::PauseReading(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

std::string ChildProcess::ErrorText() {
    std::lock_guard lock(mutex_);
    return err_;
}

std::string ChildProcess::OutputText() {
    std::lock_guard lock(mutex_);
    return out_;
}

void ChildProcess::Signal(int signal) {
    // Once reaped, the process id may belong to another process, so nothing is sent.
    if (!reaped_) kill(pid_, signal);
}

bool ChildProcess::Reap(bool block) {
    if (reaped_) return true;
    int status = 0;
    rusage usage{};
    pid_t done;
    while ((done = wait4(pid_, &status, block ? 0 : WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    // With WNOHANG, wait4 returns 0 while the child is still running.
    if (done != pid_) return false;
    reaped_ = true;
    if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) termSignal_ = WTERMSIG(status);
    peakRssBytes_ = usage.ru_maxrss * 1024L;  // ru_maxrss is in KiB on Linux
    // Joining the reader before reporting the end is what makes ErrorText and OutputText complete
    // from here on.
    StopReading();
    return true;
}

bool ChildProcess::Running() { return !Reap(false); }

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by SIGKILL (9) gives 137, as in a shell.
    return termSignal_ ? 128 + termSignal_ : exitCode_;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (!WaitForExit(timeout)) {
        kill(pid_, SIGKILL);
        Reap(true);
        throw std::runtime_error("child did not end in time");
    }
    return exitCode_;
}

void ChildProcess::Terminate() {
    if (reaped_) return;
    kill(pid_, SIGTERM);
    if (!WaitForExit(std::chrono::seconds(5))) {
        kill(pid_, SIGKILL);
        Reap(true);
    }
}

CommandResult RunProgram(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options,
                         std::chrono::milliseconds timeout) {
    ChildProcess child(program, args, options);
    // A time-out does not throw here: the child is killed, Wait collects it, and the result has
    // exitCode -1 and signal 9.
    if (!child.WaitForExit(timeout)) child.Signal(SIGKILL);
    CommandResult result;
    result.exitCode = child.Wait(std::chrono::seconds(10));
    result.signal = child.TermSignal();
    result.out = child.OutputText();
    result.err = child.ErrorText();
    result.peakRssBytes = child.PeakRssBytes();
    return result;
}

}  // namespace prelume::test
