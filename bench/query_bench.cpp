// The whole query (request, decode, read, number test, final text) against a
// loopback server, against a bare libcurl GET of the same URL made in the
// same process: median and p99 of each, and their ratios.
//   query_bench [RUNS]
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sample_page.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string& kPage = prelume::test::kSamplePage;

class SilentWindow : public prelume::QueryWindow {
public:
    explicit SilentWindow(std::string port) : port_(std::move(port)) {}
    std::string AddressText() const override { return "127.0.0.1"; }
    std::string PortText() const override { return port_; }
    std::string CodeText() const override { return "7899567248924"; }
    void SetDisplayText(const std::string& text) override { display = text; }
    void RedrawDisplay() override {}
    std::string display;

private:
    std::string port_;
};

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

// A fresh handle per GET, as each query makes its own client.
bool BareGet(const std::string& url) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    const bool ok = curl_easy_perform(curl) == CURLE_OK && body == kPage;
    curl_easy_cleanup(curl);
    return ok;
}

struct Stats {
    double median;
    double p99;
};

Stats Summarise(std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[std::min(micros.size() - 1, micros.size() * 99 / 100)]};
}

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 2000;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    prelume::test::HttpTestServer server(
        [](const prelume::test::ReceivedRequest&) { return prelume::test::Page(kPage); });
    const std::string url = server.Url("/barcode?param=7899567248924");
    SilentWindow window(server.PortText());
    prelume::QuerySettings settings;
    settings.decimalSeparator = std::string(1, ',');

    const std::string& expected = prelume::test::kSampleProductText;
    std::vector<double> bare;
    std::vector<double> query;
    // Interleaved, so both see the same load on the machine.
    for (int i = 0; i < runs + 50; ++i) {
        const auto t0 = Clock::now();
        if (!BareGet(url)) {
            std::fprintf(stderr, "bare GET failed\n");
            return 1;
        }
        const auto t1 = Clock::now();
        prelume::ConsultarPreco(window, settings);
        const auto t2 = Clock::now();
        if (window.display != expected) {
            std::fprintf(stderr, "query gave: %s\n", window.display.c_str());
            return 1;
        }
        if (i < 50) continue;  // warm-up
        bare.push_back(Micros(t1 - t0));
        query.push_back(Micros(t2 - t1));
    }

    const Stats b = Summarise(bare);
    const Stats q = Summarise(query);
    std::printf("query against a loopback server, %d runs each (interleaved)\n", runs);
    std::printf("  bare libcurl GET   median %8.1f us   p99 %8.1f us\n", b.median, b.p99);
    std::printf("  ConsultarPreco     median %8.1f us   p99 %8.1f us\n", q.median, q.p99);
    std::printf("  ratio              median %8.2f      p99 %8.2f\n", q.median / b.median, q.p99 / b.p99);
    curl_global_cleanup();
    return 0;
}
