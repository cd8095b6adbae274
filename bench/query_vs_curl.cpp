// End to end: prelume-query reading a 64 MiB price page from a loopback
// server, against the curl program fetching the same URL to /dev/null.
//   query_vs_curl [RUNS] [MIB] [PROGRAM]
// (PROGRAM: another prelume-query to measure instead of the one built here,
// such as an earlier version.)
// Each run starts both programs as fresh processes, one after the other, in
// turns (which one goes first alternates), so that both see the same load;
// the figures are the medians of the runs and their spread (lowest and
// highest), wall time from start to exit and peak RSS from wait4. The page
// is served by a second process (this program with --serve), so that the
// process that starts the clients stays small: a child's peak RSS counts
// what it shared with its parent before it ran the program.
#include "bench/realistic_page.h"
#include "common/unique_fd.h"
#include "tests/support/child_process.h"
#include "tests/support/sample_page.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sends the one prepared reply to every request, from memory that stays the
// same, so that the server's side costs both clients the same.
class PageServer {
public:
    explicit PageServer(std::string page) {
        reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                 std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
        listen_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (!listen_ || bind(listen_.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listen_.Get(), 16) != 0 ||
            getsockname(listen_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~PageServer() {
        stopping_ = true;
        shutdown(listen_.Get(), SHUT_RDWR);
        thread_.join();
    }

    int Port() const { return port_; }

private:
    void Serve() {
        while (!stopping_) {
            prelume::UniqueFd connection(accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!connection) continue;
            // The request head, up to its blank line.
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(connection.Get(), buffer, sizeof buffer, 0);
                if (got <= 0) break;
                head.append(buffer, static_cast<std::size_t>(got));
            }
            for (std::size_t sent = 0; sent < reply_.size();) {
                const ssize_t put = send(connection.Get(), reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<std::size_t>(put);
            }
            shutdown(connection.Get(), SHUT_WR);
            while (recv(connection.Get(), buffer, sizeof buffer, 0) > 0) {
            }
        }
    }

    std::string reply_;
    prelume::UniqueFd listen_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct Sample {
    double millis;
    double peakMiB;
};

Sample Run(const std::string& program, const std::vector<std::string>& args, std::string_view expectedOut) {
    const Clock::time_point start = Clock::now();
    const prelume::test::CommandResult result = prelume::test::RunProgram(program, args, {}, std::chrono::minutes(2));
    const double millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (result.exitCode != 0 || result.out != expectedOut) {
        std::fprintf(stderr, "query_vs_curl: %s failed (exit %d): %s%s\n", program.c_str(), result.exitCode,
                     result.out.c_str(), result.err.c_str());
        std::exit(1);
    }
    return {millis, static_cast<double>(result.peakRssBytes) / (1 << 20)};
}

struct Summary {
    double median, low, high;
};

Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--serve") {
        const std::size_t mib = static_cast<std::size_t>(std::atol(argv[2]));
        PageServer server(bench::RealisticPage(mib << 20));
        std::fprintf(stderr, "port %d\n", server.Port());
        for (;;) pause();  // until the bench ends it
    }

    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::size_t mib = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 64;
    const std::string program = argc > 3 ? argv[3] : PRELUME_QUERY_PROGRAM;
    if (runs < 1 || mib < 1 || argc > 4) {
        std::fprintf(stderr, "usage: query_vs_curl [RUNS] [MIB] [PROGRAM]\n");
        return 2;
    }
    // Both reach the server directly, whatever proxy the environment names.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);

    prelume::test::ChildProcess server("/proc/self/exe", {"--serve", std::to_string(mib)});
    if (!server.WaitForError("\n", std::chrono::minutes(1))) {
        std::fprintf(stderr, "query_vs_curl: the page server did not start: %s\n", server.ErrorText().c_str());
        return 1;
    }
    const std::string port = server.ErrorText().substr(5, server.ErrorText().find('\n') - 5);
    const std::string url = "http://127.0.0.1:" + port + "/barcode?param=7899567248924";
    const std::string productLine = prelume::test::kSampleProductText + "\n";

    std::vector<double> queryMs, curlMs, queryMiB, curlMiB, ratios;
    // One warm-up of each: program files and libraries in the page cache.
    Run(program, {"--decimal-separator", ",", "127.0.0.1", port, "7899567248924"}, productLine);
    Run("curl", {"-s", "-o", "/dev/null", url}, "");
    for (int i = 0; i < runs; ++i) {
        Sample query, curl;
        const auto runQuery = [&] {
            query = Run(program, {"--decimal-separator", ",", "127.0.0.1", port, "7899567248924"}, productLine);
        };
        const auto runCurl = [&] { curl = Run("curl", {"-s", "-o", "/dev/null", url}, ""); };
        if (i % 2 == 0) {
            runQuery();
            runCurl();
        } else {
            runCurl();
            runQuery();
        }
        queryMs.push_back(query.millis);
        curlMs.push_back(curl.millis);
        queryMiB.push_back(query.peakMiB);
        curlMiB.push_back(curl.peakMiB);
        ratios.push_back(query.millis / curl.millis);
        std::printf("run %d: prelume-query %.1f ms, curl %.1f ms, ratio %.2f\n", i + 1, query.millis, curl.millis,
                    ratios.back());
    }

    const Summary q = Summarise(queryMs), c = Summarise(curlMs), r = Summarise(ratios);
    const Summary qm = Summarise(queryMiB), cm = Summarise(curlMiB);
    std::printf("\n%zu MiB page, %d runs each, interleaved; median [lowest, highest]\n", mib, runs);
    std::printf("  curl -o /dev/null  %8.1f ms [%.1f, %.1f]   peak RSS %6.1f MiB [%.1f, %.1f]\n", c.median, c.low,
                c.high, cm.median, cm.low, cm.high);
    std::printf("  prelume-query      %8.1f ms [%.1f, %.1f]   peak RSS %6.1f MiB [%.1f, %.1f]\n", q.median, q.low,
                q.high, qm.median, qm.low, qm.high);
    std::printf("  time ratio (median of the per-run ratios) %.2f [%.2f, %.2f]; ratio of the medians %.2f\n", r.median,
                r.low, r.high, q.median / c.median);
    return 0;
}
