// A real HTTP/1.1 server on 127.0.0.1 for tests, on an ephemeral port, with
// its own threads. It lives as long as the object: the constructor binds and
// starts listening, the destructor stops it, drops every open connection and
// joins its threads.
//
// Each request gets the next reply from a queue (Enqueue); when the queue is
// empty the handler decides (SetHandler), and without a handler the reply is
// an empty 200. Every request is recorded before it is answered, so after a
// synchronous client call returns, Requests() shows exactly what reached the
// server.
//
//     prelume::test::HttpTestServer server;
//     server.Enqueue(prelume::test::Redirect("/next"));
//     server.Enqueue(prelume::test::Page("Preco1: 5"));
//     ... run the client against "127.0.0.1" and server.Port() ...
//     EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=1");
//
// The server speaks plain sockets, so replies may be malformed on purpose
// (HttpReply::raw) and the byte stream is exactly what the reply says.
// Connections are served concurrently, each on its own thread; requests on
// one connection are served in order (keep-alive is supported).
//
// Also in this library: compression.h (gzip/zlib bodies), recording_window.h
// (a QueryWindow that logs display writes). Tests that make HTTP requests
// should link prelume_test_main, a gtest main that clears the proxy
// environment so that requests to 127.0.0.1 stay on loopback.
#pragma once

#include "tests/support/http_reply.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace prelume::test {

// One request as it reached the server.
struct ReceivedRequest {
    std::string head;         // the raw bytes of request line and headers, up to and including the blank line
    std::string requestLine;  // e.g. "GET /barcode?param=1 HTTP/1.1", without CR LF
    std::string method;       // "GET"
    std::string target;       // "/barcode?param=1", exactly as sent (no decoding)
    std::string version;      // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in order, value trimmed of blanks
    std::string body;            // read by Content-Length only (chunked request bodies are not read)
    std::size_t connection = 0;  // 0-based index of the connection it came on

    // The value of the first header with this name (any letter case).
    std::optional<std::string> Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const { return Header(name).has_value(); }
};

class HttpTestServer {
public:
    using Handler = std::function<HttpReply(const ReceivedRequest&)>;

    // Binds 127.0.0.1 on a free port and starts listening. Throws
    // std::runtime_error when the socket cannot be set up.
    HttpTestServer();
    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    static std::string Address() { return "127.0.0.1"; }
    // "http://127.0.0.1:<port>" followed by `target` (which should begin with '/').
    std::string Url(std::string_view target = "/") const;

    // The next request not yet answered gets this reply.
    void Enqueue(HttpReply reply);
    // Queues `count` redirections (status `status`) before `final`. Their
    // Location values are "/redirect/1", "/redirect/2", ...; with
    // `absolute` they are full URLs of this server instead.
    void EnqueueRedirects(int count, HttpReply final, bool absolute = false, int status = 302);
    // Decides the replies once the queue is empty.
    void SetHandler(Handler handler);

    // Every request received so far, in arrival order.
    std::vector<ReceivedRequest> Requests() const;
    // Connections accepted so far (including ones that sent nothing).
    std::size_t ConnectionCount() const;
    // Waits until at least `count` requests have arrived; false on timeout.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // Stops early (the destructor does it otherwise). Idempotent.
    void Stop();

private:
    void AcceptLoop();
    void Serve(int fd, std::size_t connection);
    HttpReply NextReply(const ReceivedRequest& request);
    // Sends `bytes`, in pieces of `piece` (0: one piece) each preceded by
    // `delay`. False when the server stops or the peer has gone.
    bool SendPaced(int fd, std::string_view bytes, std::size_t piece, std::chrono::milliseconds delay);
    // Sleeps unless the server stops first; false when it stops.
    bool Pause(std::chrono::milliseconds delay);
    void CloseConnection(int fd, bool reset);

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<HttpReply> queue_;
    Handler handler_;
    std::vector<ReceivedRequest> requests_;
    std::size_t connections_ = 0;
    std::set<int> openFds_;
    std::vector<std::thread> connectionThreads_;
};

}  // namespace prelume::test
