// The lookup statistics: their bounds, codes leaving when found, the store
// across a restart, and the lock-free counter under many threads.
#include "server/stats/lookup_recorder.h"
#include "server/stats/lookup_store.h"
#include "server/stats/lookup_tally.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace prelume::server {
namespace {

// 1'800'000'000 is 500,000 whole hours of 3600 seconds, so kNow starts an hour, and events a few
// seconds later still count in the same hour.
constexpr std::int64_t kNow = 1'800'000'000;

LookupEvent Miss(const std::string& code, std::int64_t time, const std::string& address = "10.0.0.1") {
    return {time, false, code, false, address};
}

TEST(LookupTally, KeepsAtMostNCodesDroppingTheOneSeenLongestAgo) {
    LookupTally tally({.notFoundCodes = 3});
    tally.Add(Miss("A", kNow));
    tally.Add(Miss("B", kNow + 1));
    tally.Add(Miss("C", kNow + 2));
    tally.Add(Miss("A", kNow + 3));  // A seen again: B is now the oldest
    // A fourth code goes over the bound of 3. B goes, last seen at kNow + 1, while A, although
    // added first, stays because its second miss moved it to kNow + 3.
    tally.Add(Miss("D", kNow + 4));
    std::vector<std::string> codes;
    for (const NotFoundCode& code : tally.NotFound()) codes.push_back(code.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"A", "D", "C"}));  // most frequent, then latest
    EXPECT_EQ(tally.NotFound().front().count, 2u);
    EXPECT_EQ(tally.NotFound().front().first, kNow);
    EXPECT_EQ(tally.NotFound().front().last, kNow + 3);
}

TEST(LookupTally, ManyNewCodesStayWithinTheBound) {
    LookupTally tally({.notFoundCodes = 100, .terminals = 10});
    for (int i = 0; i < 100000; ++i)
        tally.Add(Miss(std::to_string(i), kNow + i, "10.0." + std::to_string(i % 50) + ".1"));
    EXPECT_EQ(tally.NotFound().size(), 100u);
    // Every code is seen once, so only the time orders them, latest first. The 100 codes kept are
    // 99999 down to 99900, which puts 99900 at the back.
    EXPECT_EQ(tally.NotFound().back().code, "99900");
    // i % 50 gives 50 different addresses, well above the bound of 10 terminals.
    EXPECT_EQ(tally.Terminals().size(), 10u);
}

TEST(LookupTally, ACodeLeavesWhenFound) {
    LookupTally tally;
    tally.Add(Miss("789", kNow));
    tally.Add(Miss("790", kNow));
    tally.Add({kNow + 1, true, "789", false, "10.0.0.1"});
    ASSERT_EQ(tally.NotFound().size(), 1u);
    EXPECT_EQ(tally.NotFound()[0].code, "790");
    // The predicate says which of the remaining codes can be found by now, and the result is how
    // many were dropped: just 790, since 789 left with its own found event.
    EXPECT_EQ(tally.DropFound([](std::string_view code) { return code == "790"; }), 1u);
    EXPECT_TRUE(tally.NotFound().empty());
    // Dropping a code does not rewrite the hours: both misses still count although neither code is
    // listed any more.
    EXPECT_EQ(tally.Hours().at(kNow - kNow % 3600).notFound, 2u);
    EXPECT_EQ(tally.Hours().at(kNow - kNow % 3600).found, 1u);
}

TEST(LookupTally, HoursAndTerminalsOlderThanThirtyDaysGo) {
    LookupTally tally;
    const std::int64_t day = 86400;
    // One event lies a day outside the thirty-day limit and one a day inside, so exactly one hour
    // and one terminal must survive Expire.
    tally.Add(Miss("1", kNow - 31 * day, "10.0.0.1"));
    tally.Add(Miss("2", kNow - 29 * day, "10.0.0.2"));
    tally.Expire(kNow);
    ASSERT_EQ(tally.Hours().size(), 1u);
    EXPECT_EQ(tally.Hours().begin()->first, (kNow - 29 * day) - (kNow - 29 * day) % 3600);
    EXPECT_EQ(tally.Terminals().count("10.0.0.1"), 0u);
    EXPECT_EQ(tally.Terminals().count("10.0.0.2"), 1u);
}

class LookupStoreTest : public testing::Test {
protected:
    // The process id and the test name keep test programs running side by side, and the tests
    // within one program, out of each other's files.
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("prelume-stats-" + std::to_string(::getpid()) + "-" +
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
    void TearDown() override { std::filesystem::remove_all(folder_); }
};

TEST_F(LookupStoreTest, KeepsTheTallyAcrossARestartWithAnyBytes) {
    // Nothing in the test creates folder_ or "state", so the store has to make the missing folders
    // itself.
    const std::string path = (folder_ / "state" / "lookups.db").string();
    // The explicit length of 5 keeps the zero byte and the 0xff after it; built from the pointer
    // alone, the string would end after "<b>".
    const std::string hostile("<b>\0\xff", 5);
    {
        LookupTally tally;
        tally.Add(Miss(hostile, kNow, "10.0.0.9"));
        tally.Add(Miss(hostile, kNow + 5, "10.0.0.8"));
        tally.Add({kNow, true, "1", false, "10.0.0.9"});
        // The temporary store is destroyed at the end of this statement, so the read below goes
        // through a new store that has just the file to work from, as after a restart.
        LookupStore(path).Write(tally);
    }
    LookupTally back;
    LookupStore(path).ReadInto(back);
    const std::vector<NotFoundCode> codes = back.NotFound();
    ASSERT_EQ(codes.size(), 1u);
    const NotFoundCode& code = codes[0];
    EXPECT_EQ(code.code, hostile);
    EXPECT_EQ(code.count, 2u);
    EXPECT_EQ(code.first, kNow);
    EXPECT_EQ(code.last, kNow + 5);
    EXPECT_EQ(code.terminals, (std::vector<std::string>{"10.0.0.9", "10.0.0.8"}));
    EXPECT_EQ(back.Hours().at(kNow - kNow % 3600).found, 1u);
    EXPECT_EQ(back.Terminals().at("10.0.0.9").lookups, 2u);
}

TEST_F(LookupStoreTest, RecorderTakesEveryEventFromManyThreadsAndWritesAtTheEnd) {
    const std::string path = (folder_ / "lookups.db").string();
    constexpr int kThreads = 8, kEach = 1000;
    {
        RecorderOptions options;
        options.drainEvery = std::chrono::milliseconds(1);
        LookupRecorder recorder(path, options);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i)
                    recorder.Counter().Record("code" + std::to_string(t), i % 2 == 0, "10.0.0.1", kNow);
            });
        }
        for (std::thread& thread : threads) thread.join();
        const LookupTally tally = recorder.Copy();
        const HourCount hour = tally.Hours().at(kNow - kNow % 3600);
        // Each of the 8 * 1000 records is either counted or dropped, so the three numbers add up
        // to 8000 however the threads interleave. The threads are joined first, so no record can
        // arrive between Copy and Dropped.
        EXPECT_EQ(hour.found + hour.notFound + recorder.Dropped(), std::uint64_t{kThreads * kEach});
    }
    // The recorder went out of scope above, and its last write must be on disk by now.
    LookupTally back;
    LookupStore(path).ReadInto(back);
    // Dropped events are missing from the terminal and from the hour alike, so the two are
    // compared with each other and not with 8000.
    EXPECT_EQ(back.Terminals().at("10.0.0.1").lookups + 0,
              back.Hours().begin()->second.found + back.Hours().begin()->second.notFound);
}

TEST(LookupCounter, AFullQueueDropsAndCounts) {
    // With room for 4 events and no drain in between, 10 records leave 4 queued and 6 dropped.
    LookupCounter counter(4);
    for (int i = 0; i < 10; ++i) counter.Record("c", false, "a", kNow);
    EXPECT_EQ(counter.Dropped(), 6u);
    int taken = 0;
    counter.Drain([&](const LookupEvent&) { ++taken; });
    EXPECT_EQ(taken, 4);
    // The drain has made room again, so this record is queued; its 200 bytes are over the limit,
    // and it must arrive shortened and marked as cut.
    counter.Record(std::string(200, 'x'), false, "a", kNow);
    counter.Drain([&](const LookupEvent& event) {
        EXPECT_EQ(event.code.size(), kKeptCodeBytes);
        EXPECT_TRUE(event.codeCut);
    });
}

}  // namespace
}  // namespace prelume::server
