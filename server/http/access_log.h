// The access log: one line per request on a descriptor (standard error),
// written by a thread of its own, so that a log nobody reads never holds up
// an answer. Lines wait in a bounded buffer; when it is full they are dropped
// and counted, and one warning line a second tells how many. Each client
// address may log a bounded number of lines a second, so that one client
// cannot grow the log without bound. Stopping writes every buffered line
// while the reader keeps reading.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace prelume::server {

// Appends a field of the client's bytes (a method, a request target) to a log
// line: printable ASCII stays; every other byte, the space (it separates the
// fields) and the backslash become \xHH, so a line stays one line, a field
// one field, and no control sequence reaches the screen that shows the log.
void AppendLogField(std::string& line, std::string_view clientBytes);

class AccessLog {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t bufferBytes = 1 << 20;  // lines waiting to be written
        unsigned linesPerSecondPerAddress = 100;
        // At the end, how long a reader that does not read may hold the stop up.
        std::chrono::milliseconds finalFlush{2000};
    };

    AccessLog(int fd, const Limits& limits);
    ~AccessLog();  // writes what is buffered, then the counts of dropped lines
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // Queues `line` (with its line end); never blocks on the descriptor.
    void Write(std::string_view line, std::string_view clientAddress);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point refilled;
    };

    bool TakeToken(std::string_view clientAddress, Clock::time_point now);
    void Run();
    // Writes `text` whole unless the stop's deadline passes; returns the bytes written.
    std::size_t WriteOut(std::string_view text);

    const int fd_;
    const Limits limits_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::string buffer_;
    std::unordered_map<std::string, Bucket> buckets_;
    unsigned long long droppedFull_ = 0;
    unsigned long long droppedRate_ = 0;
    bool stop_ = false;
    std::atomic<bool> pastDeadline_{false};
    Clock::time_point stopDeadline_;
    std::thread writer_;
};

}  // namespace prelume::server
