/*
 * Builds replies for the test server and turns a reply's status line and headers into wire bytes.
 * The builders start from a default HttpReply or take one by value, change only the fields they
 * need and return it, so calls can be nested, as in a compressed page. ReplyHead runs last, on the
 * finished value, because it measures the body as it then stands.
 */
#include "tests/support/http_reply.h"

#include "common/ascii.h"
#include "tests/support/compression.h"

namespace prelume::test {

HttpReply Page(std::string body, std::string contentType) {
    HttpReply reply;
    if (!contentType.empty()) reply.With("Content-Type", std::move(contentType));
    reply.body = std::move(body);
    return reply;
}

HttpReply StatusPage(int status, std::string body) {
    HttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

HttpReply Redirect(std::string location, int status) {
    HttpReply reply;
    reply.status = status;
    reply.With("Location", std::move(location));
    return reply;
}

// The compressed body replaces the plain one and no length is stored here, so the Content-Length
// that ReplyHead generates counts the compressed bytes.
HttpReply Gzipped(HttpReply reply) {
    reply.body = GzipCompress(reply.body);
    reply.With("Content-Encoding", "gzip");
    return reply;
}

HttpReply Deflated(HttpReply reply) {
    reply.body = ZlibCompress(reply.body);
    reply.With("Content-Encoding", "deflate");
    return reply;
}

HttpReply Silent() {
    HttpReply reply;
    reply.silent = true;
    return reply;
}

HttpReply Raw(std::string bytes, ReplyEnding ending) {
    HttpReply reply;
    reply.raw = std::move(bytes);
    reply.ending = ending;
    return reply;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

std::string ReplyHead(const HttpReply& reply) {
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " ";
    head += reply.reason.empty() ? std::string(ReasonPhrase(reply.status)) : reply.reason;
    head += "\r\n";
    // A framing header given by hand suppresses the generated one, whatever its letter case, so a
    // test can announce a length that differs from the body. Otherwise a 9-byte body gives
    // "Content-Length: 9", placed after the given headers.
    bool framed = false;
    for (const auto& [name, value] : reply.headers) {
        if (EqualsIgnoringAsciiCase(name, "Content-Length") || EqualsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            framed = true;
        }
        head += name + ": " + value + "\r\n";
    }
    if (reply.addContentLength && !framed) {
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    // This empty line ends the head even when there are no headers at all.
    head += "\r\n";
    return head;
}

}  // namespace prelume::test
