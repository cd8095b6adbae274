// The whole query (request, decode, read, number test, final text) against a
// loopback server, against a bare libcurl GET of the same URL made in the
// same process: median and p99 of each, and their ratios.
//   query_bench [RUNS] [Google Benchmark flags]
#include "bench/median_reporter.h"
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sample_page.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

double P99(const std::vector<double>& times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
}

}  // namespace

int main(int argc, char** argv) {
    // Each repetition is one request; the two benchmarks' repetitions are
    // shuffled together, so both see the same load on the machine.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    const int runs = argCount > 1 ? std::atoi(args[1]) : 2000;
    if (runs <= 0 || argCount > 2) {
        std::fprintf(stderr, "usage: query_bench [RUNS] [--benchmark_...]\n");
        return 1;
    }
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    prelume::test::HttpTestServer server(
        [](const prelume::test::ReceivedRequest&) { return prelume::test::Page(kPage); });
    const std::string url = server.Url("/barcode?param=7899567248924");
    SilentWindow window(server.PortText());
    prelume::QuerySettings settings;
    settings.decimalSeparator = std::string(1, ',');
    const std::string& expected = prelume::test::kSampleProductText;

    for (int i = 0; i < 50; ++i) {  // warm-up
        if (!BareGet(url)) {
            std::fprintf(stderr, "bare GET failed\n");
            return 1;
        }
        prelume::ConsultarPreco(window, settings);
        if (window.display != expected) {
            std::fprintf(stderr, "query gave: %s\n", window.display.c_str());
            return 1;
        }
    }

    benchmark::RegisterBenchmark("bare_get",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state)
                                         if (!BareGet(url)) state.SkipWithError("bare GET failed");
                                 })
        ->Iterations(1)
        ->Repetitions(runs)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p99", P99)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("ConsultarPreco",
                                 [&](benchmark::State& state) {
                                     for (auto _ : state) {
                                         window.display.clear();
                                         prelume::ConsultarPreco(window, settings);
                                         if (window.display != expected) state.SkipWithError(window.display.c_str());
                                     }
                                 })
        ->Iterations(1)
        ->Repetitions(runs)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p99", P99)
        ->Unit(benchmark::kMicrosecond);

    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    curl_global_cleanup();

    if (!reporter.Has({"bare_get", "ConsultarPreco"}) || !reporter.Has({"bare_get", "ConsultarPreco"}, "p99")) {
        std::fprintf(stderr, "a benchmark failed or was filtered out\n");
        return 1;
    }
    const double bareMedian = reporter.Aggregate("bare_get"), bareP99 = reporter.Aggregate("bare_get", "p99");
    const double queryMedian = reporter.Aggregate("ConsultarPreco"),
                 queryP99 = reporter.Aggregate("ConsultarPreco", "p99");
    std::printf("\nquery against a loopback server, %d runs each (interleaved)\n", runs);
    std::printf("  bare libcurl GET   median %8.1f us   p99 %8.1f us\n", bareMedian, bareP99);
    std::printf("  ConsultarPreco     median %8.1f us   p99 %8.1f us\n", queryMedian, queryP99);
    std::printf("  ratio              median %8.2f      p99 %8.2f\n", queryMedian / bareMedian, queryP99 / bareP99);
    return 0;
}
