// Replies far larger than any price page, each read by prelume-query in a
// child process so that its peak memory is its own and a crash cannot take
// the test runner with it.
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using namespace prelume::test;
using namespace std::chrono_literals;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// The model page closes every page here, so its fields come last.
const std::string& kFields = kSamplePage;
const std::string& kProduct = kSampleProductText;

// One query by prelume-query with the injected time-out; its display text
// without the line feed that the program adds.
struct ChildQuery {
    CommandResult run;
    std::string display;
};

ChildQuery RunQueryInChild(const std::string& port, std::chrono::milliseconds timeout) {
    ChildQuery child;
    child.run =
        RunProgram(PRELUME_QUERY_PATH, {"--decimal-separator", ",", "--timeout-ms", std::to_string(timeout.count()),
                                        HttpTestServer::Address(), port, "789"});
    child.display = child.run.out;
    if (!child.display.empty() && child.display.back() == '\n') child.display.pop_back();
    return child;
}

// A catalogue page of about `bytes`, its fields at the very end.
std::string LargePage(std::size_t bytes) {
    const std::string row = "<tr><td>7891000100103</td><td>Feij\u00e3o carioca 1kg</td><td>R$&nbsp;8,49</td></tr>\r\n";
    std::string page = "<html><body><table>\r\n";
    page.reserve(bytes + kFields.size());
    while (page.size() + row.size() <= bytes) page += row;
    page += "</table>";
    page += kFields;
    return page;
}

// gzip of `blankBytes` spaces followed by the fields, compressed piece by
// piece so the inflated page never exists on this side.
std::string GzipBomb(std::size_t blankBytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out;
    std::string piece(kMiB, ' ');
    char buffer[1 << 16];
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && z.avail_in != 0));
    };
    for (std::size_t done = 0; done < blankBytes; done += piece.size()) feed(piece, Z_NO_FLUSH);
    feed(kFields, Z_FINISH);
    deflateEnd(&z);
    return out;
}

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(HugeReply, A200MiBPageIsReadWholeWithinASmallMultipleOfItsSize) {
    const std::size_t size = 200 * kMiB;
    HttpTestServer server;
    server.Enqueue(Page(LargePage(size)));

    const ChildQuery child = RunQueryInChild(server.PortText(), 30000ms);
    ASSERT_EQ(child.run.signal, 0);
    ASSERT_EQ(child.run.exitCode, 0) << child.run.err;
    EXPECT_EQ(child.display, kProduct);
    std::printf("peak RSS of the query with a 200 MiB page: %ld MiB\n", child.run.peakRssBytes / long(kMiB));
    // Body, decoded text and tag-free text may each be alive at once, plus
    // the growth of the receive buffer; anything beyond that would be waste.
    if (!UnderAddressSanitizer()) {
        EXPECT_LT(child.run.peakRssBytes, long(5 * size));
    }
}

// A gzip body of about 1 MiB that inflates to 1 GiB. Nothing limits a page's
// size, so it is inflated and read like any other: the query shows its
// product and the process ends normally.
TEST(HugeReply, AGzipBodyInflatingTo1GiBIsReadAndTheProcessSurvives) {
    const std::size_t inflated = 1024 * kMiB;
    HttpTestServer server;
    server.Enqueue(Page(GzipBomb(inflated)).With("Content-Encoding", "gzip"));

    const ChildQuery child = RunQueryInChild(server.PortText(), 30000ms);
    ASSERT_EQ(child.run.signal, 0);
    ASSERT_EQ(child.run.exitCode, 0) << child.run.err;
    EXPECT_EQ(child.display, kProduct);
    std::printf("peak RSS of the query with a 1 GiB gzip bomb: %ld MiB\n", child.run.peakRssBytes / long(kMiB));
}

}  // namespace
