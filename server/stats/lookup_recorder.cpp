#include "server/stats/lookup_recorder.h"

#include "server/base/error.h"

#include <ctime>

namespace prelume::server {

LookupRecorder::LookupRecorder(const std::string& storePath, RecorderOptions options)
    : options_(std::move(options)), store_(storePath), tally_(options_.limits) {
    store_.ReadInto(tally_);
    tally_.Expire(std::time(nullptr));
    if (options_.changeMark) seenMark_ = options_.changeMark();
    thread_ = std::thread([this] { Run(); });
}

LookupRecorder::~LookupRecorder() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    const std::lock_guard lock(mutex_);
    TakeEvents();
    try {
        store_.Write(tally_);
    } catch (const ServerError& e) {
        if (options_.warn) options_.warn(e.what());
    }
}

void LookupRecorder::TakeEvents() {
    counter_.Drain([&](const LookupEvent& event) {
        tally_.Add(event);
        dirty_ = true;
    });
    if (options_.changeMark && options_.isFound) {
        const std::uint64_t mark = options_.changeMark();
        if (mark != seenMark_) {
            seenMark_ = mark;
            if (tally_.DropFound(options_.isFound) > 0) dirty_ = true;
        }
    }
}

LookupTally LookupRecorder::Copy() {
    const std::lock_guard lock(mutex_);
    TakeEvents();
    return tally_;
}

void LookupRecorder::Run() {
    auto nextWrite = std::chrono::steady_clock::now() + options_.writeEvery;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, options_.drainEvery, [&] { return stopping_; });
        if (stopping_) break;
        try {
            TakeEvents();
            if (dirty_ && std::chrono::steady_clock::now() >= nextWrite) {
                tally_.Expire(std::time(nullptr));
                store_.Write(tally_);
                dirty_ = false;
                nextWrite = std::chrono::steady_clock::now() + options_.writeEvery;
            }
        } catch (const std::exception& e) {
            // Kept in memory and tried again at the next write.
            if (options_.warn) options_.warn(e.what());
            nextWrite = std::chrono::steady_clock::now() + options_.writeEvery;
        }
    }
}

}  // namespace prelume::server
