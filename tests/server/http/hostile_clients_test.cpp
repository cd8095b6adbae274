// Clients that try to take the server away from the shop's terminals: slow
// request heads, many connections, many connections from one address (the
// terminal's own, as behind a shop's NAT). Each test checks that a terminal's
// query is still answered.
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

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

// The head deadline is the client's time, not the server's: while the
// server's process does not run (a machine paused, or starved of its CPU),
// heads that arrive in full wait in its sockets, and are answered when it
// runs again.
TEST_F(HostileClientsTest, HeadsThatArriveWhileTheServerIsPausedAreAnswered) {
    ServerProcess server(Catalogue(), {"--head-timeout", "1", "--quiet"});
    for (int pause = 0; pause < 3; ++pause) {
        std::vector<std::unique_ptr<Connection>> clients;
        for (int i = 0; i < 20; ++i) clients.push_back(std::make_unique<Connection>(server.Port()));
        std::this_thread::sleep_for(300ms);  // taken up, waiting for their heads
        server.Process().Signal(SIGSTOP);
        for (auto& client : clients) client->Send(kQuery);
        std::this_thread::sleep_for(2s);
        server.Process().Signal(SIGCONT);
        int answered = 0;
        for (auto& client : clients) answered += client->Receive().status == 200;
        EXPECT_EQ(answered, 20) << "pause " << pause;
    }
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

TEST_F(HostileClientsTest, ConnectionBeyondTheAddressLimitClosesTheOldestOfThatAddress) {
    ServerProcess server(Catalogue(), {"--per-address-limit", "3"});
    std::vector<std::unique_ptr<Connection>> hog;
    hog.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.2"));
    Connection neighbour(server.Port(), "127.0.0.3");  // older than the rest, of another address
    std::this_thread::sleep_for(300ms);                // counted in this order (see above)
    for (int i = 1; i < 3; ++i) hog.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.2"));
    std::this_thread::sleep_for(300ms);
    Connection fourth(server.Port(), "127.0.0.2");
    fourth.Send(kQuery);
    EXPECT_EQ(fourth.Receive().status, 200);
    EXPECT_TRUE(hog.front()->ClosedWithin(2s));
    EXPECT_FALSE(neighbour.ClosedWithin(100ms));
    EXPECT_FALSE(hog.back()->ClosedWithin(100ms));
}

// A client that pipelines requests and never reads the answers: its receive
// buffer is made small so that the server's answers stall at once.
class NonReader {
public:
    explicit NonReader(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect");
        }
        // As many requests as the socket takes without waiting: far more
        // answers than the two buffers between server and client hold.
        std::string requests;
        for (int i = 0; i < 400; ++i) requests += "GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n";
        static_cast<void>(::send(fd_, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    }
    ~NonReader() { ::close(fd_); }
    NonReader(const NonReader&) = delete;
    NonReader& operator=(const NonReader&) = delete;

private:
    int fd_;
};

struct NeighbourCase {
    const char* name;
    std::function<std::shared_ptr<void>(int port)> open;  // one hostile connection from 127.0.0.1
};

void PrintTo(const NeighbourCase& c, std::ostream* os) { *os << c.name; }

class HostileNeighbourTest : public HostileClientsTest, public testing::WithParamInterface<NeighbourCase> {};

// Twice the default limit of hostile connections from the terminal's own
// address: the terminal's query from that address is answered, at once or
// once the answers of non-readers have stalled for a second.
TEST_P(HostileNeighbourTest, TerminalBehindTheSameAddressIsAnswered) {
    ServerProcess server(Catalogue(), {"--quiet"});
    std::vector<std::shared_ptr<void>> hostile;
    for (int i = 0; i < 200; ++i) hostile.push_back(GetParam().open(server.Port()));
    std::this_thread::sleep_for(1500ms);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Query(server.Port()), 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileNeighbourTest,
    testing::Values(NeighbourCase{"HalfRequest",
                                  [](int port) {
                                      auto c = std::make_shared<Connection>(port);
                                      c->Send("GET /barcode?par");
                                      return std::shared_ptr<void>(c);
                                  }},
                    NeighbourCase{"PipelineNeverRead",
                                  [](int port) { return std::shared_ptr<void>(std::make_shared<NonReader>(port)); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
