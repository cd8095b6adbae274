// Clients that try to take the server away from the shop's terminals: slow
// request heads, many connections, many connections from one address. Each
// test checks that a terminal's query is still answered.
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <memory>

namespace {

using prelume::server::Product;
using namespace prelume::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::vector<Product> kCatalogue = {{"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250}};
const std::string kQuery = "GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

class HostileClientsTest : public testing::Test {
protected:
    void SetUp() override {
        WriteCatalogue(dir_.File("c.db"), kCatalogue);
        rlimit limit{};  // a thousand connections need a thousand descriptors here too
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::string Catalogue() const { return dir_.File("c.db"); }

    // A terminal's query on a new connection, answered within `within`.
    static int Query(int port, std::chrono::milliseconds within = 2s) {
        Connection terminal(port);
        terminal.Send(kQuery);
        return terminal.Receive(within).status;
    }

    TempDir dir_;
};

TEST_F(HostileClientsTest, HeadDrippingByteByByteIsClosedAtTheHeadDeadline) {
    ServerProcess server(Catalogue(), {"--head-timeout", "1", "--idle-timeout", "10"});
    Connection slow(server.Port());
    const auto start = Clock::now();
    bool closed = false;
    for (const char byte : kQuery) {  // one byte every 200 ms: the idle time-out never runs out
        if (!slow.Send(std::string(1, byte)) || slow.ClosedWithin(200ms)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_EQ(Query(server.Port()), 200);
}

TEST_F(HostileClientsTest, AThousandDrippingConnectionsDoNotShutOutATerminal) {
    // All from 127.0.0.1 like the terminal, so the address limit is out of the way here.
    ServerProcess server(Catalogue(), {"--head-timeout", "1", "--per-address-limit", "5000", "--quiet"});
    std::vector<std::unique_ptr<Connection>> drip;
    for (int i = 0; i < 1100; ++i) {
        drip.push_back(std::make_unique<Connection>(server.Port()));
        drip.back()->Send("GET /barcode?par");
    }
    // Each dripping client sends a byte every round and reconnects when closed.
    const auto end = Clock::now() + 3s;
    int answered = 0, rounds = 0;
    while (Clock::now() < end) {
        for (auto& connection : drip) {
            if (!connection->Send("a")) {
                connection = std::make_unique<Connection>(server.Port());
                connection->Send("GET /barcode?par");
            }
        }
        answered += Query(server.Port()) == 200;
        ++rounds;
    }
    EXPECT_GT(rounds, 1);
    EXPECT_EQ(answered, rounds);
}

TEST_F(HostileClientsTest, ConnectionBeyondTheLimitClosesTheOldestWithoutARequest) {
    ServerProcess server(Catalogue(), {"--max-connections", "20"});
    std::vector<std::unique_ptr<Connection>> silent;
    // The server's threads take up new connections each on its own, so two
    // opened within microseconds may be counted in either order, and on a
    // loaded machine a moment late: the first one comes well before the
    // others, and all of them well before the terminal.
    silent.push_back(std::make_unique<Connection>(server.Port()));
    std::this_thread::sleep_for(300ms);
    for (int i = 1; i < 20; ++i) silent.push_back(std::make_unique<Connection>(server.Port()));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(Query(server.Port()), 200);
    EXPECT_TRUE(silent.front()->ClosedWithin(2s));
    EXPECT_FALSE(silent.back()->ClosedWithin(100ms));
}

TEST_F(HostileClientsTest, OneAddressGetsNoMoreThanItsConnections) {
    ServerProcess server(Catalogue(), {"--per-address-limit", "3"});
    std::vector<std::unique_ptr<Connection>> hog;
    for (int i = 0; i < 3; ++i) hog.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.2"));
    Connection fourth(server.Port(), "127.0.0.2");
    EXPECT_TRUE(fourth.ClosedWithin(2s));
    EXPECT_FALSE(hog.back()->ClosedWithin(100ms));
    EXPECT_EQ(Query(server.Port()), 200);  // another address
}

}  // namespace
