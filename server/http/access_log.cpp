/*
 * Moves log lines from the threads that call Write to a descriptor through one shared buffer,
 * emptied by a single writer thread. Write charges the client's token bucket, then appends the
 * line or counts it as dropped. Run takes the whole buffer under the mutex, adds a warning when
 * lines were dropped, and lets WriteOut send it with the mutex released. The destructor sets the
 * stop flag and a deadline, then joins the writer.
 */
#include "server/http/access_log.h"

#include "common/ascii.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace prelume::server {

namespace {

// A pipe that polls writable takes at least this much without blocking, and
// takes it whole (PIPE_BUF).
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kMaxAddresses = 10000;

// How much of `text` from `from` the next write takes: at most kChunk bytes,
// ending at a line end when one falls in them. The process's other messages
// go to the same descriptor from other threads, and a pipe takes a write of
// up to PIPE_BUF bytes whole, so they fall between lines, never inside one.
std::size_t WholeLines(std::string_view text, std::size_t from) {
    const std::size_t size = std::min(kChunk, text.size() - from);
    if (from + size == text.size()) return size;
    // The search starts at the chunk's last byte: with 10000 bytes left from 0 and the last line
    // end within reach at 4000, 4001 bytes go out. A line longer than kChunk has no end in reach
    // and is split.
    const std::size_t end = text.rfind('\n', from + size - 1);
    return end != std::string_view::npos && end >= from ? end + 1 - from : size;
}

}  // namespace

void AppendLogField(std::string& line, std::string_view clientBytes) {
    for (const char ch : clientBytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 0x20 && c < 0x7F && c != '\\') {
            line += ch;
        } else {
            line += "\\x";
            AppendHexByte(line, c);
        }
    }
}

// The thread starts in the initializer list and uses the other members at once, so writer_ must
// stay the last member declared.
AccessLog::AccessLog(int fd, const Limits& limits) : fd_(fd), limits_(limits), writer_([this] { Run(); }) {}

AccessLog::~AccessLog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        stopDeadline_ = Clock::now() + limits_.finalFlush;
    }
    wake_.notify_all();
    writer_.join();
}

// A token bucket, called with mutex_ held. The rate is also the capacity: at 100 a second a new
// address may log 100 lines at once, and an emptied bucket holds 5 tokens after 50 ms.
bool AccessLog::TakeToken(std::string_view clientAddress, Clock::time_point now) {
    // Bounds the map's memory; the price is that every address starts again with a full bucket.
    if (buckets_.size() > kMaxAddresses) buckets_.clear();
    const double rate = limits_.linesPerSecondPerAddress;
    auto [it, fresh] = buckets_.try_emplace(std::string(clientAddress), Bucket{rate, now});
    Bucket& bucket = it->second;
    if (!fresh) {
        const double seconds = std::chrono::duration<double>(now - bucket.refilled).count();
        bucket.tokens = std::min(rate, bucket.tokens + seconds * rate);
        bucket.refilled = now;
    }
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

void AccessLog::Write(std::string_view line, std::string_view clientAddress) {
    bool wasEmpty;
    {
        std::lock_guard lock(mutex_);
        if (!TakeToken(clientAddress, Clock::now())) {
            ++droppedRate_;
            return;
        }
        if (buffer_.size() + line.size() > limits_.bufferBytes) {
            ++droppedFull_;
            return;
        }
        wasEmpty = buffer_.empty();
        buffer_ += line;
    }
    // Only the first line into an empty buffer needs to wake the writer: Run tests the buffer
    // before it sleeps, so lines added during a write are found without a signal.
    if (wasEmpty) wake_.notify_one();
}

std::size_t AccessLog::WriteOut(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        if (pastDeadline_.load()) return written;
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return written;
        if (ready <= 0) {
            std::lock_guard lock(mutex_);
            // Tested only when poll finds no room or is interrupted, so a slow reader that keeps
            // making room is not cut off at the deadline.
            if (stop_ && Clock::now() > stopDeadline_) pastDeadline_ = true;
            continue;
        }
        if (p.revents & (POLLERR | POLLNVAL)) return written;
        const ssize_t n = ::write(fd_, text.data() + written, WholeLines(text, written));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return written;  // a closed pipe: nobody will read the rest
        written += static_cast<std::size_t>(n);
    }
    return written;
}

void AccessLog::Run() {
    auto lastWarning = Clock::now();
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait_for(lock, std::chrono::seconds(1), [&] { return !buffer_.empty() || stop_; });
        std::string text;
        text.swap(buffer_);
        // Read under the same lock as the swap. A stop that arrives during WriteOut leaves this
        // false, and one more round takes the remaining lines and the final counts.
        const bool last = stop_;
        const auto now = Clock::now();
        if ((droppedFull_ || droppedRate_) && (last || now - lastWarning >= std::chrono::seconds(1))) {
            text += "prelume-server: access log: " + std::to_string(droppedFull_) +
                    " lines dropped (standard error not read fast enough), " + std::to_string(droppedRate_) +
                    " lines over " + std::to_string(limits_.linesPerSecondPerAddress) +
                    " a second from one client address not logged\n";
            droppedFull_ = droppedRate_ = 0;
            lastWarning = now;
        }
        // WriteOut locks mutex_ itself, and Write must not wait for the descriptor.
        lock.unlock();
        const std::size_t written = WriteOut(text);
        lock.lock();
        if (written < text.size()) {
            // A line cut in the middle counts as lost, since its end is in the unwritten rest:
            // "a\nb\nc\n" with 3 bytes written gives 2.
            const auto lost = std::count(text.begin() + static_cast<std::ptrdiff_t>(written), text.end(), '\n');
            droppedFull_ += static_cast<unsigned long long>(lost);
        }
        if (last && buffer_.empty()) return;
        if (pastDeadline_) return;
    }
}

}  // namespace prelume::server
