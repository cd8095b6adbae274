/*
 * Repeatedly starts a load, kills it after a random delay and checks that the catalogue shows
 * exactly the old or the new generation. GenerationOf reduces a catalogue to a pair that can be
 * compared, and whichever generation survives a round is the starting point of the next.
 */
#include "tests/support/kill_rounds.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <random>
#include <thread>

namespace prelume::test {

Generation GenerationOf(prelume::server::Catalogue& catalogue) {
    std::size_t count = 0;
    // The value -2 means no product seen yet, and an empty catalogue returns it with count 0.
    // Prices 500, 700, 700 give 500, then -1, which stays.
    std::int64_t price = -2;
    catalogue.ForEach([&](const prelume::server::Product& p) {
        ++count;
        price = price == -2 || price == p.price1Cents ? p.price1Cents : -1;
    });
    return {count, price};
}

void KillLoadsAtRandomPoints(int rounds, std::chrono::steady_clock::duration whole,
                             const std::function<std::vector<std::string>(int next)>& prepare,
                             const std::function<Generation()>& found, const std::map<int, Generation>& expected) {
    int current = 1;
    std::random_device seed;
    const unsigned s = seed();
    std::mt19937 random(s);
    SCOPED_TRACE("seed " + std::to_string(s));
    for (int round = 0; round < rounds; ++round) {
        // Swaps the two: 3 - 1 is 2 and 3 - 2 is 1.
        const int next = 3 - current;
        const std::vector<std::string> args = prepare(next);
        // The range passes the full load time so that some kills can come after the load is done:
        // 2 s gives delays from 0 to 2.2 s.
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(whole) *
                           std::uniform_real_distribution<double>(0.0, 1.1)(random);
        ChildProcess load(PRELUME_SERVER_BIN, args);
        std::this_thread::sleep_for(delay);
        load.Signal(SIGKILL);
        // The process should be gone before the catalogue is read, or it might still be changing
        // it.
        load.WaitForExit(std::chrono::seconds(30));
        const Generation now = found();
        ASSERT_TRUE(now == expected.at(current) || now == expected.at(next))
            << "round " << round << ", killed after " << delay.count() << " us: " << now.first << " products, price "
            << now.second;
        current = now == expected.at(next) ? next : current;
    }
}

}  // namespace prelume::test
