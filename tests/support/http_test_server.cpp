/*
 * Accepts loopback connections on one thread and serves each on a thread of its own, which loops
 * over reading a request, recording it, choosing a reply and sending it. The queue, handler,
 * records, open sockets and thread list are shared under one mutex, and one condition variable
 * announces new requests, new connections and the stop. Stopping sets an atomic flag, then wakes
 * whatever a thread may be blocked in: a pipe for poll, a socket shutdown for recv and send, a
 * notification for timed and held waits.
 */
#include "tests/support/http_test_server.h"

#include "common/ascii.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace prelume::test {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Fills the parsed fields of `request` from its raw head.
void ParseHead(ReceivedRequest& request) {
    // The head must include its closing blank line, as Serve makes sure. The first search
    // therefore finds a line end, and skipping two bytes past it stays inside the text.
    std::string_view rest = request.head;
    std::size_t lineEnd = rest.find("\r\n");
    request.requestLine = std::string(rest.substr(0, lineEnd));
    rest.remove_prefix(lineEnd + 2);

    std::string_view line = request.requestLine;
    // Splitting at the first and the last space keeps spaces inside the target: "GET /a b
    // HTTP/1.1" gives the target "/a b". With fewer than two spaces, method, target and version
    // stay empty and only the request line holds the text.
    const std::size_t firstSpace = line.find(' ');
    const std::size_t lastSpace = line.rfind(' ');
    if (firstSpace != std::string_view::npos && lastSpace > firstSpace) {
        request.method = std::string(line.substr(0, firstSpace));
        request.target = std::string(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
        request.version = std::string(line.substr(lastSpace + 1));
    }

    // The blank line puts the next CR LF at position 0, which ends the loop.
    while ((lineEnd = rest.find("\r\n")) != std::string_view::npos && lineEnd > 0) {
        const std::string_view header = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd + 2);
        const std::size_t colon = header.find(':');
        // A line without a colon gets no entry in the headers, but can still be seen in the raw
        // head.
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(std::string(header.substr(0, colon)),
                                     std::string(TrimBlanks(header.substr(colon + 1))));
    }
}

}  // namespace

std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsIgnoringAsciiCase(key, name)) return value;
    }
    return std::nullopt;
}

HttpTestServer::HttpTestServer() : HttpTestServer(Handler{}) {}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    // The accept thread polls this pipe beside the listening socket, so that one written byte can
    // end a wait that has no timeout.
    if (pipe(wakePipe_) != 0) throw std::runtime_error("pipe failed");
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket failed");
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below writes the chosen one back into
    // the address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The error text is taken before the close calls, which may change errno.
        const std::string reason = std::strerror(errno);
        close(listenFd_);
        close(wakePipe_[0]);
        close(wakePipe_[1]);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    port_ = ntohs(address.sin_port);
    // The thread starts last, since it reads the descriptors set up above.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Stop() {
    // The exchange lets only the first call do the work, so the destructor can follow an explicit
    // Stop without joining or closing twice.
    if (stopping_.exchange(true)) return;
    const char wake = 1;
    [[maybe_unused]] const auto written = write(wakePipe_[1], &wake, 1);
    // Once the accept thread has ended, no connection can be added, so the lists taken over below
    // are complete.
    acceptThread_.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);

    std::vector<std::thread> threads;
    {
        // The lock ends with this block because each connection thread needs the mutex to close
        // its socket; joining while holding it would deadlock. Sockets are closed and erased under
        // the same lock, so a number found in the set can't have been reused for another file.
        std::lock_guard lock(mutex_);
        // Wakes threads blocked in recv/send; each closes its own socket.
        for (const int fd : openFds_) shutdown(fd, SHUT_RDWR);
        threads.swap(connectionThreads_);
    }
    // The mutex was taken after the flag was set, so a waiting thread either sees the flag in its
    // check or is already asleep and gets this notification.
    changed_.notify_all();
    for (auto& thread : threads) thread.join();
}

std::string HttpTestServer::Url(std::string_view target) const {
    return "http://127.0.0.1:" + PortText() + std::string(target);
}

void HttpTestServer::Enqueue(HttpReply reply) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(reply));
}

void HttpTestServer::EnqueueRedirects(int count, HttpReply final, bool absolute, int status) {
    // Replies are taken in order without regard to the target. With a count of 2, the first
    // request is sent to /redirect/1, the second to /redirect/2, and the third gets the final
    // reply: count + 1 requests in all.
    for (int i = 1; i <= count; ++i) {
        const std::string target = "/redirect/" + std::to_string(i);
        Enqueue(Redirect(absolute ? Url(target) : target, status));
    }
    Enqueue(std::move(final));
}

void HttpTestServer::SetHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

std::vector<ReceivedRequest> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpTestServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool HttpTestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The count is the total since the server was created, not the number of requests arriving
    // during this call.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void HttpTestServer::AcceptLoop() {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    while (!stopping_) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The socket is registered before its thread starts, and the lock is held throughout, so
        // the thread's own erase can't come before the insert.
        std::lock_guard lock(mutex_);
        openFds_.insert(fd);
        const std::size_t index = connections_++;
        connectionThreads_.emplace_back([this, fd, index] { Serve(fd, index); });
        changed_.notify_all();
    }
}

// A queued reply is used up by whichever connection asks first. The handler is copied and called
// without the lock, so it may itself call Enqueue or Requests, and handlers for several
// connections may run at the same time.
HttpReply HttpTestServer::NextReply(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty()) {
            HttpReply reply = std::move(queue_.front());
            queue_.pop_front();
            return reply;
        }
        handler = handler_;
    }
    return handler ? handler(request) : HttpReply{};
}

bool HttpTestServer::Pause(std::chrono::milliseconds delay) {
    if (delay.count() <= 0) return !stopping_;
    std::unique_lock lock(mutex_);
    // New requests and connections notify this condition too; the predicate sends the thread back
    // to sleep for the rest of the delay unless the server is stopping.
    return !changed_.wait_for(lock, delay, [&] { return stopping_.load(); });
}

bool HttpTestServer::SendPaced(int fd, std::string_view bytes, std::size_t piece, std::chrono::milliseconds delay) {
    // Six bytes in pieces of 2 go out at offsets 0, 2 and 4, with a delay before each. Empty input
    // skips the loop and counts as sent.
    if (piece == 0) piece = bytes.size() == 0 ? 1 : bytes.size();
    for (std::size_t offset = 0; offset < bytes.size(); offset += piece) {
        if (!Pause(delay)) return false;
        std::string_view part = bytes.substr(offset, piece);
        while (!part.empty()) {
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE and by default end the test process. A send may also take only part of a
            // piece, hence the inner loop.
            const ssize_t sent = send(fd, part.data(), part.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            part.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    return true;
}

void HttpTestServer::CloseConnection(int fd, bool reset) {
    std::lock_guard lock(mutex_);
    if (reset) {
        // Lingering switched on with a time of zero makes close drop unsent data and send RST
        // instead of FIN.
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
        shutdown(fd, SHUT_WR);
    }
    close(fd);
    openFds_.erase(fd);
}

void HttpTestServer::Serve(int fd, std::size_t connection) {
    // Bytes read beyond the current request stay here for the next round, so requests sent back to
    // back are not lost.
    std::string buffer;
    bool reset = false;
    auto holdUntilStop = [&] {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_.load(); });
    };
    while (!stopping_) {
        // Read one request head, then its body by Content-Length.
        std::size_t headEnd;
        bool peerGone = false;
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            char chunk[4096];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                peerGone = true;
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        if (peerGone) break;

        ReceivedRequest request;
        request.head = buffer.substr(0, headEnd + 4);
        request.connection = connection;
        buffer.erase(0, headEnd + 4);
        ParseHead(request);
        const auto length = request.Header("Content-Length");
        // A missing or non-numeric length counts as 0, and the body is then empty.
        const std::size_t bodySize = length ? std::strtoull(length->c_str(), nullptr, 10) : 0;
        while (buffer.size() < bodySize) {
            char chunk[4096];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got < 0 && errno == EINTR) continue;
            // If the client stops partway through the body, the request is still recorded with the
            // bytes that came.
            if (got <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        request.body = buffer.substr(0, bodySize);
        buffer.erase(0, std::min(bodySize, buffer.size()));

        {
            // Recording comes before choosing the reply, so a handler that calls Requests finds
            // the current request there.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        changed_.notify_all();

        const HttpReply reply = NextReply(request);
        if (reply.silent) {
            holdUntilStop();
            break;
        }
        if (!Pause(reply.delayBeforeHead)) break;

        bool sent;
        if (reply.raw) {
            sent = SendPaced(fd, *reply.raw, reply.dripBytes, reply.dripDelay);
        } else {
            std::string_view body = reply.body;
            // With a 10-byte body and a limit of 4, four bytes are sent while the generated length
            // still says 10. A limit above the body size changes nothing.
            if (reply.bodyBytesSent) body = body.substr(0, std::min(*reply.bodyBytesSent, body.size()));
            sent = SendPaced(fd, ReplyHead(reply), 0, std::chrono::milliseconds(0)) &&
                   SendPaced(fd, body, reply.dripBytes, reply.dripDelay);
        }
        if (!sent) break;

        if (reply.ending == ReplyEnding::Hold) {
            holdUntilStop();
            break;
        }
        if (reply.ending == ReplyEnding::Close) break;
        if (reply.ending == ReplyEnding::Reset) {
            reset = true;
            break;
        }
    }
    CloseConnection(fd, reset);
}

}  // namespace prelume::test
