// The lookups of the price pages as they are answered: each answer puts one
// event into a bounded queue of its thread's shard with a few atomic steps
// (no lock, no allocation, no system call), and one background reader takes
// them out. A full queue drops the event and counts it: the terminals are
// never held up by the statistics.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace prelume::server {

// The bytes of a code that are kept: a code longer than any catalogue's
// barcode is cut (and marked as cut), never stored whole.
inline constexpr std::size_t kKeptCodeBytes = 64;
inline constexpr std::size_t kKeptAddressBytes = 46;  // INET6_ADDRSTRLEN

struct LookupEvent {
    std::int64_t time = 0;  // seconds since 1970-01-01 UTC
    bool found = false;
    std::string code;      // at most kKeptCodeBytes
    bool codeCut = false;  // the code was longer
    std::string address;   // the terminal's address, without its port
};

class LookupCounter {
public:
    // `perShard`: events a shard holds until the reader takes them; a power of two.
    explicit LookupCounter(std::size_t perShard = 4096);
    ~LookupCounter();
    LookupCounter(const LookupCounter&) = delete;
    LookupCounter& operator=(const LookupCounter&) = delete;

    // On the answer path, from any number of threads: never blocks.
    void Record(std::string_view code, bool found, std::string_view address, std::time_t time) noexcept;

    // Takes out every event recorded so far. One reader at a time.
    void Drain(const std::function<void(const LookupEvent&)>& take);

    // Events dropped since the start because a queue was full.
    std::uint64_t Dropped() const noexcept;

private:
    struct Cell;
    struct Shard;
    static constexpr std::size_t kShards = 8;
    Shard& ThreadShard() noexcept;

    std::size_t perShard_;
    std::unique_ptr<Shard[]> shards_;
};

}  // namespace prelume::server
