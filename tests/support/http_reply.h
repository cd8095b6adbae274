// What the loopback test server sends back for one request, down to the byte
// and the timing. Build one with the helpers at the bottom or fill it in by
// hand; every field has a default that gives a plain, well-formed reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prelume::test {

// What the server does with the connection once it has sent what it was told.
enum class ReplyEnding {
    KeepAlive,  // wait for the next request on the same connection
    Hold,       // keep the connection open and silent until the server stops
    Close,      // orderly close (FIN): the client sees the end of the stream
    Reset,      // abortive close (RST): the client sees a broken connection
};

struct HttpReply {
    int status = 200;
    std::string reason;  // empty: the usual phrase for the status ("OK", "Found", ...)

    // Sent in this order, exactly as given (names are not normalised).
    std::vector<std::pair<std::string, std::string>> headers;

    std::string body;  // raw bytes

    // Adds "Content-Length: <body size>" unless `headers` already hold a
    // Content-Length or Transfer-Encoding header. Turn it off for a body
    // that ends with the connection (then use ReplyEnding::Close).
    bool addContentLength = true;

    // When set, these bytes are the whole response: no status line, headers
    // or body are generated, and the pacing below still applies to them.
    std::optional<std::string> raw;

    // The server reads the request and then never answers: nothing is sent
    // and the connection stays open until the server stops.
    bool silent = false;

    // Pause between reading the request and sending the first byte.
    std::chrono::milliseconds delayBeforeHead{0};

    // Dripping: the body (or `raw`) goes out in pieces of `dripBytes`, each
    // preceded by `dripDelay`. 0 sends it in one piece. With a raw response
    // the whole text is dripped, head included.
    std::size_t dripBytes = 0;
    std::chrono::milliseconds dripDelay{0};

    // Only the first `bodyBytesSent` bytes of the body are sent (the headers
    // still announce the full length). Combine with Close/Reset/Hold for a
    // connection that breaks or stalls in the middle of the body; 0 sends
    // the headers alone.
    std::optional<std::size_t> bodyBytesSent;

    ReplyEnding ending = ReplyEnding::KeepAlive;

    // Appends a header; returns *this so calls chain.
    HttpReply& With(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
        return *this;
    }
};

// 200 with the given body and, unless empty, a Content-Type header.
HttpReply Page(std::string body, std::string contentType = "text/html; charset=utf-8");

// A reply with this status and body, and no headers but Content-Length.
HttpReply StatusPage(int status, std::string body = {});

// A redirection with this status and Location header value (relative or
// absolute, sent as given) and an empty body.
HttpReply Redirect(std::string location, int status = 302);

// `reply` with its body compressed and "Content-Encoding: gzip" added.
HttpReply Gzipped(HttpReply reply);

// `reply` with its body compressed in the zlib format and
// "Content-Encoding: deflate" added.
HttpReply Deflated(HttpReply reply);

// Reads the request and never answers.
HttpReply Silent();

// Sends exactly these bytes and then ends the connection as told.
HttpReply Raw(std::string bytes, ReplyEnding ending = ReplyEnding::Close);

// The usual reason phrase of an HTTP status ("Unknown" for others).
std::string_view ReasonPhrase(int status);

// The bytes of the status line, headers and blank line that `reply` sends
// (not used for raw replies).
std::string ReplyHead(const HttpReply& reply);

}  // namespace prelume::test
