// The access log of `prelume-server serve`: a log nobody reads never holds up
// an answer, a clean stop writes every line, one client cannot flood it, and
// the server's other messages never land inside a line.
#include "server/http/access_log.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

namespace {

using prelume::server::Product;
using namespace prelume::test;
using namespace std::chrono_literals;

const std::vector<Product> kCatalogue = {{"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250}};

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The sums of the dropped counts over every warning line: {full, over the rate}.
std::pair<std::size_t, std::size_t> Dropped(const std::string& log) {
    const std::string head = "access log: ";
    std::pair<std::size_t, std::size_t> sum{0, 0};
    for (auto at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        unsigned long full = 0;
        unsigned long over = 0;
        if (std::sscanf(line.c_str(), "access log: %lu lines dropped %*[^,], %lu lines over", &full, &over) == 2) {
            sum.first += full;
            sum.second += over;
        }
    }
    return sum;
}

class AccessLogTest : public testing::Test {
protected:
    void SetUp() override { WriteCatalogue(dir_.File("c.db"), kCatalogue); }
    std::string Catalogue() const { return dir_.File("c.db"); }

    // `count` queries on one keep-alive connection; how many were answered 200.
    static int Queries(int port, int count) {
        Connection connection(port);
        int answered = 0;
        for (int i = 0; i < count; ++i) {
            connection.Send("GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n");
            if (connection.Receive(2s).status != 200) break;
            ++answered;
        }
        return answered;
    }

    TempDir dir_;
};

TEST_F(AccessLogTest, ALogNobodyReadsNeverHoldsUpAnAnswer) {
    ServerProcess server(Catalogue(), {"--log-rate", "100000"});
    server.Process().PauseReading(true);
    // Far more lines than a pipe holds (64 KiB, about 1000 lines).
    EXPECT_EQ(Queries(server.Port(), 5000), 5000);
    server.Process().PauseReading(false);
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(10s), 0);
    ASSERT_TRUE(server.Process().WaitForError("prelume-server: stopped"));  // all of it read
    const std::string log = server.Process().ErrorText();
    const std::size_t written = Count(log, "GET /barcode?param=7899567248924 200 ");
    // Every line is either written or counted as dropped.
    EXPECT_EQ(written + Dropped(log).first, 5000u) << log.substr(log.size() - std::min<std::size_t>(log.size(), 500));
}

TEST_F(AccessLogTest, EveryLineIsWrittenOnAStop) {
    ServerProcess server(Catalogue(), {"--log-rate", "100000"});
    EXPECT_EQ(Queries(server.Port(), 500), 500);
    server.Process().Signal(SIGTERM);  // at once: lines may still wait in the buffer
    EXPECT_EQ(server.Process().Wait(10s), 0);
    ASSERT_TRUE(server.Process().WaitForError("prelume-server: stopped"));  // all of it read
    const std::string log = server.Process().ErrorText();
    EXPECT_EQ(Count(log, "GET /barcode?param=7899567248924 200 "), 500u);
    EXPECT_EQ(Count(log, "access log:"), 0u);
    EXPECT_LT(log.find("GET /barcode"), log.find("prelume-server: stopped"));
}

TEST_F(AccessLogTest, OneClientAddressLogsAtMostItsRate) {
    ServerProcess server(Catalogue(), {"--log-rate", "10"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Queries(server.Port(), 300), 300);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    server.Process().Signal(SIGTERM);
    EXPECT_EQ(server.Process().Wait(10s), 0);
    ASSERT_TRUE(server.Process().WaitForError("prelume-server: stopped"));  // all of it read
    const std::string log = server.Process().ErrorText();
    const std::size_t written = Count(log, "GET /barcode?param=7899567248924 200 ");
    EXPECT_LE(written, 10 + static_cast<std::size_t>(10 * seconds) + 1);
    EXPECT_GE(written, 10u);
    EXPECT_EQ(written + Dropped(log).second, 300u);
}

// The log's lines and another thread's messages on one pipe, as the server's
// own messages ("stopping (SIGTERM)") meet a flush of buffered lines: each
// arrives whole. Lines of 97 bytes, so that no fixed write size ends on a
// line's end.
TEST(AccessLogPipeTest, OtherMessagesFallBetweenLines) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    });
    std::atomic<bool> flushed{false};
    std::atomic<int> sent{0};
    std::thread other([&] {
        const char message[] = "prelume-server: another message\n";
        while (!flushed) {
            if (::write(fds[1], message, sizeof message - 1) != static_cast<ssize_t>(sizeof message - 1)) return;
            ++sent;
        }
    });
    while (sent == 0) std::this_thread::yield();
    {
        prelume::server::AccessLog log(fds[1], {.bufferBytes = 1 << 20, .linesPerSecondPerAddress = 1000000});
        const std::string line = "GET /barcode?param=" + std::string(69, '7') + " 200 1us\n";
        EXPECT_EQ(line.size(), 97u);
        for (int i = 0; i < 3000; ++i) log.Write(line, "127.0.0.1");
    }  // the log writes out what it holds
    flushed = true;
    other.join();
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    std::istringstream lines(received);
    std::size_t logLines = 0;
    std::size_t others = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line == "GET /barcode?param=" + std::string(69, '7') + " 200 1us") {
            ++logLines;
        } else {
            ASSERT_EQ(line, "prelume-server: another message") << "after " << logLines << " log lines";
            ++others;
        }
    }
    EXPECT_EQ(logLines, 3000u);
    EXPECT_GT(others, 0u);
}

}  // namespace
