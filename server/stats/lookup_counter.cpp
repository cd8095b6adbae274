#include "server/stats/lookup_counter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace prelume::server {

// A cell of a bounded multi-producer queue (D. Vyukov's): its sequence says
// whether a producer may fill it (== position) or the reader may take it
// (== position + 1).
struct LookupCounter::Cell {
    std::atomic<std::size_t> sequence{0};
    std::int64_t time = 0;
    bool found = false;
    bool codeCut = false;
    std::uint8_t codeBytes = 0;
    std::uint8_t addressBytes = 0;
    std::array<char, kKeptCodeBytes> code{};
    std::array<char, kKeptAddressBytes> address{};
};

struct alignas(64) LookupCounter::Shard {
    std::unique_ptr<Cell[]> cells;
    alignas(64) std::atomic<std::size_t> enqueue{0};
    alignas(64) std::size_t dequeue = 0;  // the one reader's
    std::atomic<std::uint64_t> dropped{0};
};

LookupCounter::LookupCounter(std::size_t perShard)
    : perShard_(std::bit_ceil(std::max<std::size_t>(perShard, 2))), shards_(std::make_unique<Shard[]>(kShards)) {
    for (std::size_t s = 0; s < kShards; ++s) {
        shards_[s].cells = std::make_unique<Cell[]>(perShard_);
        for (std::size_t i = 0; i < perShard_; ++i) shards_[s].cells[i].sequence.store(i, std::memory_order_relaxed);
    }
}

LookupCounter::~LookupCounter() = default;

LookupCounter::Shard& LookupCounter::ThreadShard() noexcept {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t index = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shards_[index];
}

void LookupCounter::Record(std::string_view code, bool found, std::string_view address, std::time_t time) noexcept {
    Shard& shard = ThreadShard();
    const std::size_t mask = perShard_ - 1;
    std::size_t position = shard.enqueue.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &shard.cells[position & mask];
        const std::size_t sequence = cell->sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence) - static_cast<std::ptrdiff_t>(position);
        if (difference == 0) {
            if (shard.enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) break;
        } else if (difference < 0) {
            shard.dropped.fetch_add(1, std::memory_order_relaxed);  // full: the reader is behind
            return;
        } else {
            position = shard.enqueue.load(std::memory_order_relaxed);
        }
    }
    cell->time = time;
    cell->found = found;
    cell->codeCut = code.size() > kKeptCodeBytes;
    cell->codeBytes = static_cast<std::uint8_t>(std::min(code.size(), kKeptCodeBytes));
    std::memcpy(cell->code.data(), code.data(), cell->codeBytes);
    cell->addressBytes = static_cast<std::uint8_t>(std::min(address.size(), kKeptAddressBytes));
    std::memcpy(cell->address.data(), address.data(), cell->addressBytes);
    cell->sequence.store(position + 1, std::memory_order_release);
}

void LookupCounter::Drain(const std::function<void(const LookupEvent&)>& take) {
    const std::size_t mask = perShard_ - 1;
    LookupEvent event;
    for (std::size_t s = 0; s < kShards; ++s) {
        Shard& shard = shards_[s];
        for (;;) {
            Cell& cell = shard.cells[shard.dequeue & mask];
            if (cell.sequence.load(std::memory_order_acquire) != shard.dequeue + 1) break;
            event.time = cell.time;
            event.found = cell.found;
            event.codeCut = cell.codeCut;
            event.code.assign(cell.code.data(), cell.codeBytes);
            event.address.assign(cell.address.data(), cell.addressBytes);
            cell.sequence.store(shard.dequeue + perShard_, std::memory_order_release);
            ++shard.dequeue;
            take(event);
        }
    }
}

std::uint64_t LookupCounter::Dropped() const noexcept {
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < kShards; ++s) total += shards_[s].dropped.load(std::memory_order_relaxed);
    return total;
}

}  // namespace prelume::server
