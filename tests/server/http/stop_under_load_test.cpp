// A stop (SIGTERM) while terminals query, each on a connection of its own, on
// a machine loaded by the test's own clients (more threads than cores): every
// connection the kernel completed is answered, or refused at connect; none is
// reset after its handshake, none closed without its answer.
#include "tests/support/catalogue_fixture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using prelume::server::Product;
using namespace prelume::test;
using namespace std::chrono_literals;

// Keeps many client threads querying a server while it is told to stop, and sorts each query by
// how it ended. OneQuery makes one connection and returns one of these outcomes, which doubles as
// the index into the counters; kOutcomes is their number and has to stay last. Each round has its
// own server and counters, stops the server under load, joins the threads and only then checks the
// counts. Answers and refusals are acceptable, while a single reset, silent close or other result
// fails the round.
enum Outcome { kAnswered, kRefused, kReset, kClosedUnanswered, kOther, kOutcomes };
// Indexed by Outcome, so the order must match the enum. A name left out would be a null pointer,
// not a build error.
constexpr const char* kOutcomeNames[kOutcomes] = {"answered", "refused at connect", "reset after the handshake",
                                                  "closed without an answer", "other"};

// One query as the terminal makes it: connect, send, read to the end.
Outcome OneQuery(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return kOther;
    // Closes the socket on every return below.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } closer{fd};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // A reset reported by connect itself counts as refused, because the client never saw the
        // connection established.
        return errno == ECONNREFUSED || errno == ECONNRESET ? kRefused : kOther;
    }
    const std::string request = "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test process instead of giving EPIPE.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        return errno == ECONNRESET || errno == EPIPE ? kReset : kOther;
    }
    std::string reply;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 seconds apply to each wait, not to the whole reply.
        if (::poll(&p, 1, 20000) <= 0) return kOther;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as such even when part of the answer has already arrived.
        if (n < 0) return errno == ECONNRESET ? kReset : kOther;
        if (n == 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    if (reply.empty()) return kClosedUnanswered;
    return reply.starts_with("HTTP/1.1 200 ") && reply.find("UM CENTAVO") != std::string::npos ? kAnswered : kOther;
}

TEST(StopUnderLoadTest, EveryCompletedConnectionIsAnsweredOrRefusedNeverReset) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), {{"1", "UM CENTAVO", "Varejo", 1, "Atacado", 0}});
    // hardware_concurrency may return 0, and then the minimum of 8 applies; 16 cores give 64
    // clients.
    const unsigned clients = std::max(8u, 4 * std::thread::hardware_concurrency());
    std::array<std::atomic<unsigned>, kOutcomes> total{};
    for (int round = 0; round < 5; ++round) {
        ServerProcess server(dir.File("c.db"), {"--quiet"});
        std::atomic<bool> stop{false};
        std::array<std::atomic<unsigned>, kOutcomes> counts{};
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < clients; ++i) {
            // The threads use this round's locals by reference, so they must be joined before the
            // round ends. The flag is read between queries, so a query under way still finishes
            // and is counted.
            threads.emplace_back([&] {
                while (!stop) ++counts[OneQuery(server.Port())];
            });
        }
        // Lets queries get answered before the stop, which the check for at least one answer
        // relies on.
        std::this_thread::sleep_for(300ms);
        server.Process().Signal(SIGTERM);
        const std::optional<int> status = server.Process().WaitForExit(30s);
        EXPECT_EQ(status, std::optional<int>(0))
            << "round " << round << " (128 + n: ended by signal n); the server wrote:\n"
            << server.Process().ErrorText();
        std::this_thread::sleep_for(100ms);  // a few refused after the end
        stop = true;
        for (std::thread& thread : threads) thread.join();
        // Added up after the joins, when no thread can change the counts any more.
        for (int o = 0; o < kOutcomes; ++o) total[o] += counts[o];
        EXPECT_GT(counts[kAnswered], 0u);
        EXPECT_EQ(counts[kReset], 0u) << "round " << round;
        EXPECT_EQ(counts[kClosedUnanswered], 0u) << "round " << round;
        EXPECT_EQ(counts[kOther], 0u) << "round " << round;
    }
    std::string summary;
    for (int o = 0; o < kOutcomes; ++o)
        summary += std::string(kOutcomeNames[o]) + " " + std::to_string(total[o]) + "; ";
    // Refusals have no check of their own; their number appears only here.
    std::cout << clients << " client threads, 5 stops: " << summary << "\n";
}

}  // namespace
