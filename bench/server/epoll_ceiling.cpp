// The most a page server can do on this machine: two threads, one epoll loop
// each on its own SO_REUSEPORT listening socket, one fixed answer (the price
// page given, with the headers prelume-server sends) per request head read.
// No parsing beyond finding the end of each head, no time-outs, no limits:
// the ceiling that bench/server/run.sh measures prelume-server and nginx
// against. Not part of the product.
//   epoll_ceiling PORT PAGE_FILE [THREADS]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Client {
    std::string pending;  // the start of a head not yet whole
};

int Listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4096) != 0) {
        std::perror("epoll_ceiling: bind");
        std::exit(1);
    }
    return fd;
}

void Loop(int port, const std::string& answer) {
    const int listener = Listen(port);
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, Client> clients;
    std::vector<epoll_event> events(512);
    std::vector<char> buffer(64 * 1024);
    std::string out;
    while (true) {
        const int ready = ::epoll_wait(epoll, events.data(), static_cast<int>(events.size()), -1);
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listener) {
                int client;
                while ((client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event added{};
                    added.events = EPOLLIN | EPOLLRDHUP;
                    added.data.fd = client;
                    ::epoll_ctl(epoll, EPOLL_CTL_ADD, client, &added);
                    clients[client];
                }
                continue;
            }
            Client& client = clients[fd];
            bool closed = false;
            out.clear();
            while (true) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n > 0) {
                    client.pending.append(buffer.data(), static_cast<std::size_t>(n));
                    std::size_t at;
                    while ((at = client.pending.find("\r\n\r\n")) != std::string::npos) {
                        client.pending.erase(0, at + 4);
                        out += answer;
                    }
                    if (static_cast<std::size_t>(n) < buffer.size()) break;
                } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    break;
                } else {
                    closed = true;
                    break;
                }
            }
            // Answers are small: a blocking client buffer takes them whole.
            if (!out.empty() && ::write(fd, out.data(), out.size()) < 0) closed = true;
            if (closed) {
                ::close(fd);
                clients.erase(fd);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: epoll_ceiling PORT PAGE_FILE [THREADS]\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
        "Content-Length: " +
        std::to_string(page.size()) + "\r\n\r\n" + page;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 2;
    std::vector<std::thread> loops;
    for (int i = 0; i < threads; ++i) loops.emplace_back(Loop, std::atoi(argv[1]), std::cref(answer));
    for (auto& loop : loops) loop.join();
}
