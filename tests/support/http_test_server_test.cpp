// The fixture server itself, spoken to over a plain socket so that the bytes
// on the wire are what the test sees.
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace {

using namespace prelume::test;
using namespace std::chrono_literals;

// A minimal blocking client that owns one socket and connects in its constructor. A failed
// connection is only noted, for the test to check through Connected.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // A failed ASSERT returns from Send alone: the test is marked as failed but goes on with
        // its next statement.
        ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until the peer closes, an error, or `idle` without data.
    std::string ReadAll(std::chrono::milliseconds idle, int* error = nullptr) {
        std::string result;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // On a connection kept alive, the idle timeout is what ends the read, so each such
            // call takes at least that long. It must also exceed the pauses between dripped
            // pieces, or the text is cut short.
            if (poll(&p, 1, static_cast<int>(idle.count())) <= 0) return result;
            char chunk[4096];
            const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
            // The caller's variable is written only when recv fails; an orderly close or an idle
            // timeout leaves it untouched.
            if (got < 0 && error) *error = errno;
            if (got <= 0) return result;
            result.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

// The escape in the target shows that nothing is decoded, and the uneven blanks around "b c" show
// that values are trimmed at both ends but not inside.
const std::string kGet = "GET /barcode?param=12%2034 HTTP/1.1\r\nHost: x\r\nX-Two:  b c \r\n\r\n";

TEST(HttpTestServer, RecordsTheRequestAndSendsTheReplyBytes) {
    HttpTestServer server;
    server.Enqueue(Page("Preco1: 5", "text/html").With("X-A", "1"));
    Client client(server.Port());
    ASSERT_TRUE(client.Connected());
    client.Send(kGet);
    // The generated length comes after the given headers and counts the 9 bytes of "Preco1: 5".
    EXPECT_EQ(client.ReadAll(300ms),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-A: 1\r\nContent-Length: 9\r\n\r\nPreco1: 5");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head, kGet);
    EXPECT_EQ(requests[0].requestLine, "GET /barcode?param=12%2034 HTTP/1.1");
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/barcode?param=12%2034");
    EXPECT_EQ(requests[0].version, "HTTP/1.1");
    EXPECT_EQ(requests[0].Header("x-two"), "b c");
    EXPECT_FALSE(requests[0].HasHeader("Accept"));
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

TEST(HttpTestServer, QueueFirstThenHandlerOnOneConnection) {
    // Echoing the target in the body proves which request the handler was given; "/next" accounts
    // for the length of 5.
    HttpTestServer server([](const ReceivedRequest& request) { return StatusPage(404, request.target); });
    server.Enqueue(Redirect("/next", 301));
    Client client(server.Port());
    client.Send(kGet);
    EXPECT_EQ(client.ReadAll(200ms), "HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n");
    client.Send("GET /next HTTP/1.1\r\n\r\n");
    EXPECT_EQ(client.ReadAll(200ms), "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\n/next");
    // Index 0 on the second request shows that it came over the same connection as the first.
    EXPECT_EQ(server.Requests().at(1).connection, 0u);
}

TEST(HttpTestServer, ResetInTheMiddleOfTheBody) {
    HttpTestServer server;
    HttpReply reply = Page("0123456789");
    reply.bodyBytesSent = 4;
    reply.ending = ReplyEnding::Reset;
    server.Enqueue(reply);
    Client client(server.Port());
    client.Send(kGet);
    int error = 0;
    const std::string got = client.ReadAll(1000ms, &error);
    // Only an abortive close gives this error; after an orderly one recv would return 0 and leave
    // the variable at 0.
    EXPECT_EQ(error, ECONNRESET);
    // A reset may discard data the client has not read yet, so the test doesn't demand the four
    // bytes sent; it only rules out a longer run of the body.
    EXPECT_EQ(got.find("0123456"), std::string::npos);
}

TEST(HttpTestServer, DripsTheWholeBody) {
    HttpTestServer server;
    // The empty content type leaves that header out. Six bytes in pieces of 2 make three pauses of
    // 20 ms, about 60 ms in all.
    HttpReply reply = Page("abcdef", "");
    reply.dripBytes = 2;
    reply.dripDelay = 20ms;
    reply.ending = ReplyEnding::Close;
    server.Enqueue(reply);
    Client client(server.Port());
    client.Send(kGet);
    EXPECT_EQ(client.ReadAll(1000ms), "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabcdef");
}

TEST(HttpTestServer, SilentServerSendsNothingAndStopsPromptly) {
    auto server = std::make_unique<HttpTestServer>();
    server->Enqueue(Silent());
    Client client(server->Port());
    client.Send(kGet);
    EXPECT_EQ(client.ReadAll(200ms), "");
    // Silence alone would also fit a request that never arrived; this shows that the server did
    // read it.
    EXPECT_TRUE(server->WaitForRequests(1, 1000ms));
    // Destroying the server wakes the thread that holds the connection and joins it, after which
    // the client's read ends without having received a byte.
    server.reset();  // must not hang on the held connection
    EXPECT_EQ(client.ReadAll(1000ms), "");
}

}  // namespace
