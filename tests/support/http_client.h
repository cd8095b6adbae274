// A plain HTTP/1.1 client over a socket, so that tests can also send what no
// proper client would: broken request lines, huge headers, silence.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace prelume::test {

struct HttpResponse {
    int status = 0;                              // 0: the connection closed without a response
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A connected socket to 127.0.0.1:port, from `source` (another loopback
// address stands for another client).
class Connection {
public:
    explicit Connection(int port, const char* source = "127.0.0.1");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Send(const std::string& bytes);  // false when the peer has gone
    // Reads one response (Content-Length bodies); status 0 when the peer closes first.
    // A response to HEAD has a Content-Length but no body.
    HttpResponse Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5), bool headRequest = false);
    // True when the peer closes the connection within `timeout`.
    bool ClosedWithin(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string pending_;
};

// One GET of `target` on its own connection.
HttpResponse Get(int port, const std::string& target);

// Sends raw bytes on a new connection and reads one response.
HttpResponse SendRaw(int port, const std::string& bytes);

}  // namespace prelume::test
