// Reverse proxies in front of the server (--trusted-proxy): what the setting
// reads, whose connections are exempt from the per-address limit, and whose
// forwarded address the log and that limit go by; through a real nginx in
// front of two servers.
#include "server/http/trusted_proxy.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/nginx_proxy.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using prelume::server::ForwardedClient;
using prelume::server::ParseTrustedProxies;
using prelume::server::Product;
using namespace prelume::test;
using namespace std::chrono_literals;

struct ParseCase {
    std::string text;
    std::string problem;                // empty: accepted
    std::vector<std::string> in = {};   // peers it trusts
    std::vector<std::string> out = {};  // peers it does not
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

sockaddr_storage Peer(const std::string& text) {
    sockaddr_storage storage{};
    if (text.find(':') == std::string::npos) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), &v4->sin_addr), 1) << text;
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr), 1) << text;
    }
    return storage;
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ReadsOrNamesTheValueAtFault) {
    std::string problem;
    const auto proxies = ParseTrustedProxies(GetParam().text, problem);
    if (!GetParam().problem.empty()) {
        EXPECT_FALSE(proxies);
        EXPECT_EQ(problem, GetParam().problem);
        return;
    }
    ASSERT_TRUE(proxies) << problem;
    for (const std::string& peer : GetParam().in) {
        const sockaddr_storage address = Peer(peer);
        EXPECT_TRUE(proxies->Contains(reinterpret_cast<const sockaddr*>(&address))) << peer;
    }
    for (const std::string& peer : GetParam().out) {
        const sockaddr_storage address = Peer(peer);
        EXPECT_FALSE(proxies->Contains(reinterpret_cast<const sockaddr*>(&address))) << peer;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseTest,
    testing::Values(ParseCase{"10.0.0.5", "", {"10.0.0.5", "::ffff:10.0.0.5"}, {"10.0.0.6", "10.0.0.50", "::a00:5"}},
                    ParseCase{"10.1.0.0/16, 192.168.7.1 ,fd00::/8",
                              "",
                              {"10.1.255.3", "192.168.7.1", "fd12::1", "::ffff:10.1.0.1"},
                              {"10.2.0.1", "192.168.7.2", "fe80::1"}},
                    ParseCase{"172.16.0.0/12", "", {"172.31.255.255", "172.16.0.0"}, {"172.32.0.0", "172.15.255.255"}},
                    ParseCase{"2001:db8::7", "", {"2001:db8::7", "2001:0db8:0:0::7"}, {"2001:db8::8"}},
                    ParseCase{"0.0.0.0/0", "", {"1.2.3.4", "127.0.0.1"}, {"::1"}},
                    ParseCase{"proxy.shop", "'proxy.shop' is not an IPv4 or IPv6 address"},
                    ParseCase{"10.0.0.5,", "an empty entry"}, ParseCase{"", "an empty entry"},
                    ParseCase{"10.0.0.256", "'10.0.0.256' is not an IPv4 or IPv6 address"},
                    ParseCase{"[::1]", "'[::1]' is not an IPv4 or IPv6 address"},
                    ParseCase{"10.0.0.5:80", "'10.0.0.5:80' is not an IPv4 or IPv6 address"},
                    ParseCase{"10.0.0.0/33", "'10.0.0.0/33': the prefix length must be 0 to 32"},
                    ParseCase{"fd00::/129", "'fd00::/129': the prefix length must be 0 to 128"},
                    ParseCase{"10.0.0.0/", "'10.0.0.0/': the prefix length must be 0 to 32"},
                    ParseCase{"10.0.0.0/x8", "'10.0.0.0/x8': the prefix length must be 0 to 32"},
                    ParseCase{"10.1.2.3/8", "'10.1.2.3/8' has bits set past its prefix (the network is 10.0.0.0/8)"},
                    ParseCase{"fd00::1/8", "'fd00::1/8' has bits set past its prefix (the network is fd00::/8)"}));

struct ForwardedCase {
    std::vector<std::string_view> fields;  // X-Forwarded-For values in order
    std::string client;
};

class ForwardedTest : public testing::TestWithParam<ForwardedCase> {};

TEST_P(ForwardedTest, TakesTheLastHopOnly) { EXPECT_EQ(ForwardedClient(GetParam().fields), GetParam().client); }

INSTANTIATE_TEST_SUITE_P(Values, ForwardedTest,
                         testing::Values(ForwardedCase{{"203.0.113.7"}, "203.0.113.7"},
                                         // What the client wrote comes first; the proxy appends what it saw.
                                         ForwardedCase{{"6.6.6.6, 203.0.113.7"}, "203.0.113.7"},
                                         ForwardedCase{{"6.6.6.6", "203.0.113.7"}, "203.0.113.7"},
                                         ForwardedCase{{"1.1.1.1,2001:DB8:0::9"}, "2001:db8::9"},
                                         ForwardedCase{{"::ffff:10.0.0.9"}, "10.0.0.9"},
                                         ForwardedCase{{"203.0.113.7, unknown"}, ""},
                                         ForwardedCase{{"203.0.113.7:5555"}, ""}, ForwardedCase{{"evil\x1b[2J"}, ""},
                                         ForwardedCase{{""}, ""}, ForwardedCase{{}, ""}));

const std::vector<Product> kCatalogue = {{"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250}};

std::string Query(const std::string& forwardedFor) {
    return "GET /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n" +
           (forwardedFor.empty() ? std::string() : "X-Forwarded-For: " + forwardedFor + "\r\n") + "\r\n";
}

class ProxiedServerTest : public testing::Test {
protected:
    void SetUp() override {
        WriteCatalogue(dir_.File("c.db"), kCatalogue);
        rlimit limit{};  // a thousand connections need a thousand descriptors here too
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::string Catalogue() const { return dir_.File("c.db"); }
    TempDir dir_;
};

// A proxy holds many keep-alive connections to the server, all from its one
// address: with the default limit of 100 per address, the server used to
// close the oldest at every new one, and the proxy to reconnect for ever.
TEST_F(ProxiedServerTest, AThousandKeepAliveConnectionsOfATrustedProxyStayOpen) {
    ServerProcess server(Catalogue(), {"--trusted-proxy", "127.0.0.5", "--quiet"});
    std::vector<std::unique_ptr<Connection>> proxy;
    int answered = 0;
    for (int i = 0; i < 1000; ++i) {
        proxy.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.5"));
        proxy.back()->Send(Query("10.0.0." + std::to_string(i % 200)));
        answered += proxy.back()->Receive().status == 200;
    }
    EXPECT_EQ(answered, 1000);
    std::this_thread::sleep_for(300ms);  // the guard shuts a victim down from the server's own threads
    int closed = 0;
    for (auto& connection : proxy) closed += connection->ClosedWithin(1ms);
    EXPECT_EQ(closed, 0);
    // And they still carry requests.
    answered = 0;
    for (auto& connection : proxy) {
        connection->Send(Query("10.0.1.1"));
        answered += connection->Receive().status == 200;
    }
    EXPECT_EQ(answered, 1000);
}

// Any other peer is held to the limit as before, whatever it says it forwards.
TEST_F(ProxiedServerTest, AnUntrustedPeerIsHeldToTheAddressLimit) {
    ServerProcess server(Catalogue(), {"--trusted-proxy", "127.0.0.5", "--per-address-limit", "3", "--quiet"});
    std::vector<std::unique_ptr<Connection>> hog;
    for (int i = 0; i < 3; ++i) {
        hog.push_back(std::make_unique<Connection>(server.Port(), "127.0.0.6"));
        hog.back()->Send(Query("10.0.0." + std::to_string(i)));
        EXPECT_EQ(hog.back()->Receive().status, 200);
    }
    std::this_thread::sleep_for(300ms);
    Connection fourth(server.Port(), "127.0.0.6");
    fourth.Send(Query("10.0.0.9"));
    EXPECT_EQ(fourth.Receive().status, 200);
    EXPECT_TRUE(hog.front()->ClosedWithin(2s));
}

TEST_F(ProxiedServerTest, OnlyATrustedProxysForwardedAddressIsLogged) {
    ServerProcess server(Catalogue(), {"--trusted-proxy", "127.0.0.5"});
    Connection forger(server.Port(), "127.0.0.1");
    forger.Send(Query("198.51.100.1"));
    EXPECT_EQ(forger.Receive().status, 200);
    Connection proxy(server.Port(), "127.0.0.5");
    proxy.Send(Query("198.51.100.1, 203.0.113.7"));
    EXPECT_EQ(proxy.Receive().status, 200);
    proxy.Send("GET /barcode?param=end HTTP/1.1\r\nHost: x\r\n\r\n");  // from the proxy itself
    EXPECT_EQ(proxy.Receive().status, 404);
    ASSERT_TRUE(server.Process().WaitForError("GET /barcode?param=end 404 "));
    const std::string log = server.Process().ErrorText();
    EXPECT_EQ(log.find("198.51.100.1"), std::string::npos) << log;
    const std::size_t forwarded = log.find("GET /barcode?param=7899567248924 200 ");
    const std::size_t proxied = log.find(" for=203.0.113.7\n");
    ASSERT_NE(proxied, std::string::npos) << log;
    // The forger's line first, without a client; then the proxy's with it.
    EXPECT_LT(log.find('\n', forwarded), proxied) << log;
    EXPECT_EQ(log.find("for="), proxied + 1) << log;  // once only
}

// A proxy's connection on which a client's pipelined requests are sent and
// the answers never read (a small receive buffer): its answer stalls.
class StalledProxyConnection {
public:
    StalledProxyConnection(int port, const std::string& client)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.5", &address.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("bind");
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect");
        }
        std::string requests;
        // Metrics pages, a few KiB each: answers far beyond what the socket buffers hold.
        for (int i = 0; i < 4000; ++i) {
            requests += "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + client + "\r\n\r\n";
        }
        static_cast<void>(::send(fd_, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL));
    }
    ~StalledProxyConnection() { ::close(fd_); }
    StalledProxyConnection(const StalledProxyConnection&) = delete;
    StalledProxyConnection& operator=(const StalledProxyConnection&) = delete;

    // Reads what the server sent; true when it then closed the connection
    // within `timeout` (a connection left open goes on being answered).
    bool ClosedWithin(std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        char buffer[65536];
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    int fd_;
};

// Behind the proxy, the limit per address holds for each client it forwards,
// not for the proxy: one client's connection whose answer stalls goes when
// that client has too many, another client's stays.
TEST_F(ProxiedServerTest, AForwardedClientIsHeldToTheAddressLimit) {
    ServerProcess server(Catalogue(), {"--trusted-proxy", "127.0.0.5", "--per-address-limit", "1", "--quiet"});
    StalledProxyConnection first(server.Port(), "10.0.0.1");
    std::this_thread::sleep_for(300ms);  // counted in this order
    StalledProxyConnection other(server.Port(), "10.0.0.2");
    std::this_thread::sleep_for(1500ms);  // both answers stalled for over a second
    Connection proxy(server.Port(), "127.0.0.5");
    proxy.Send(Query("10.0.0.1"));
    EXPECT_EQ(proxy.Receive().status, 200);
    EXPECT_TRUE(first.ClosedWithin(3s));
    EXPECT_FALSE(other.ClosedWithin(300ms));
}

// The real thing: nginx in front of two servers, clients from many addresses.
TEST_F(ProxiedServerTest, ThroughNginxInFrontOfTwoServers) {
    ServerProcess first(Catalogue(), {"--trusted-proxy", "127.0.0.5"});
    ServerProcess second(Catalogue(), {"--trusted-proxy", "127.0.0.5"});
    NginxProxy nginx({first.Port(), second.Port()}, "127.0.0.5");
    // A thousand keep-alive clients, each its request sent before any is
    // read, so that nginx opens many connections to the servers at once.
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 1000; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i % 250);
        clients.push_back(std::make_unique<Connection>(nginx.Port(), source.c_str()));
    }
    for (int round = 0; round < 2; ++round) {
        for (auto& client : clients) client->Send(Query(round == 0 ? "" : "6.6.6.6"));  // the second round forges
        int answered = 0;
        for (auto& client : clients) answered += client->Receive(10s).status == 200;
        EXPECT_EQ(answered, 1000) << "round " << round;
    }
    clients.front()->Send("GET /barcode?param=end HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(clients.front()->Receive().status, 404);
    const auto log = [](ServerProcess& server) {
        server.Process().WaitForError("GET /barcode?param=end 404 ", 2s);
        return server.Process().ErrorText();
    };
    const std::string logs = log(first) + log(second);
    EXPECT_EQ(logs.find("6.6.6.6"), std::string::npos);
    // Both servers answered; each line names the client, none the proxy.
    for (ServerProcess* server : {&first, &second}) {
        EXPECT_NE(server->Process().ErrorText().find(" 200 "), std::string::npos);
    }
    EXPECT_NE(logs.find(" for=127.0.1.1\n"), std::string::npos) << logs.substr(0, 2000);
    EXPECT_NE(logs.find(" for=127.0.1.250\n"), std::string::npos);
    EXPECT_EQ(logs.find("for=127.0.0.5"), std::string::npos);
    // Should a server close a connection unanswered, what the servers said
    // besides their answers tells why.
    const auto besidesAnswers = [](const std::string& log) {
        std::string kept;
        for (std::size_t at = 0, end; at < log.size(); at = end + 1) {
            end = std::min(log.find('\n', at), log.size());
            if (log.find(" 200 ", at) >= end) kept.append(log, at, end + 1 - at);
        }
        return kept;
    };
    EXPECT_EQ(nginx.Process().ErrorText().find("upstream"), std::string::npos)
        << nginx.Process().ErrorText().substr(0, 4000) << "\nservers:\n"
        << besidesAnswers(logs);
}

}  // namespace
