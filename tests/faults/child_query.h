// Runs one query in a child process (fault_query_probe) and reports how it
// ended and its peak resident memory, which the kernel keeps per process.
#pragma once

#include <chrono>
#include <string>

namespace prelume::test {

struct ChildQuery {
    std::string display;    // the final display text the child printed
    int exitStatus = -1;    // -1 when it did not exit normally
    int signal = 0;         // the signal that ended it, if one did
    long peakRssBytes = 0;  // ru_maxrss of the child
};

ChildQuery RunQueryInChild(const std::string& address, const std::string& port, const std::string& code,
                           std::chrono::milliseconds timeout);

}  // namespace prelume::test
