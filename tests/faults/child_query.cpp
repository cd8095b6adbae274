/*
 * Spawns the probe with the query's values as arguments, collects its standard output through a
 * pipe until end of file, then reaps it and turns its wait status and resource usage into the
 * result. A failed pipe, spawn or wait throws.
 */
#include "tests/faults/child_query.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace prelume::test {

ChildQuery RunQueryInChild(const std::string& address, const std::string& port, const std::string& code,
                           std::chrono::milliseconds timeout) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    std::string probe = FAULT_QUERY_PROBE;
    // The probe gets the time-out as a decimal count of milliseconds: 400ms becomes "400".
    std::string timeoutText = std::to_string(timeout.count());
    std::vector<char*> argv = {probe.data(),
                               const_cast<char*>(address.c_str()),
                               const_cast<char*>(port.c_str()),
                               const_cast<char*>(code.c_str()),
                               timeoutText.data(),
                               nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy must go, or the read loop below would never see end of file.
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + probe);
    }

    ChildQuery result;
    char chunk[4096];
    // Reading comes before the wait, since a child blocked on a full pipe would never exit.
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) result.display.append(chunk, got);
    close(out[0]);

    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
    // Only one of these two applies, and the other field keeps its default: a child ended by
    // signal 11 leaves exitStatus at -1.
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.peakRssBytes = usage.ru_maxrss * 1024L;  // ru_maxrss is in KiB on Linux
    return result;
}

}  // namespace prelume::test
