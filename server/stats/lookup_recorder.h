// The lookup statistics of one server: the answer path records into a
// LookupCounter; a thread of this object takes the events out every quarter second,
// adds them to the tally, drops the codes not found that the catalogue now
// has (after each load), and writes the tally to its store every
// `writeEvery` and at the end.
#pragma once

#include "server/stats/lookup_counter.h"
#include "server/stats/lookup_store.h"
#include "server/stats/lookup_tally.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace prelume::server {

struct RecorderOptions {
    std::chrono::milliseconds drainEvery{250};  // the queues hold 4096 events a thread
    std::chrono::milliseconds writeEvery{std::chrono::seconds(60)};
    TallyLimits limits = {};
    // The catalogue's change mark, and whether a code is found now: a code
    // leaves the codes not found once a load adds it. Either may be null.
    std::function<std::uint64_t()> changeMark = {};
    std::function<bool(std::string_view code)> isFound = {};
    std::function<void(const std::string& message)> warn = {};  // a write that failed
};

class LookupRecorder {
public:
    // Reads what the store kept. Throws ServerError when the store cannot be opened.
    LookupRecorder(const std::string& storePath, RecorderOptions options);
    ~LookupRecorder();  // takes the last events out and writes the store
    LookupRecorder(const LookupRecorder&) = delete;
    LookupRecorder& operator=(const LookupRecorder&) = delete;

    LookupCounter& Counter() { return counter_; }

    // A copy of the tally, up to the events recorded before the call.
    LookupTally Copy();
    std::uint64_t Dropped() const { return counter_.Dropped(); }
    const std::string& StorePath() const { return store_.Path(); }

private:
    void Run();
    void TakeEvents();  // under mutex_

    RecorderOptions options_;
    LookupCounter counter_;
    LookupStore store_;
    std::mutex mutex_;  // the tally, the store and the reader's side of the counter
    LookupTally tally_;
    std::uint64_t seenMark_ = 0;
    bool dirty_ = false;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace prelume::server
