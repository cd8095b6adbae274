// The query against a loopback server that breaks, stalls, loops or sends
// garbage: each case must end with the exact display text, after about the
// injected time-out at most, and the query must return normally.
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace prelume::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string& kPage = kSamplePage;
const std::string& kProduct = kSampleProductText;
const std::string kNotFound = "O produto 789 n\u00e3o foi encontrado!";
const std::string kError(prelume::kErrorText);

struct FaultCase {
    const char* name;
    std::function<void(HttpTestServer&)> arrange;
    std::chrono::milliseconds timeout;
    std::string expected;
    // The query must have waited at least this long (a stall it may not cut
    // short); zero when it should end as soon as the fault shows.
    std::chrono::milliseconds atLeast{0};
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

HttpReply Cut(HttpReply reply, std::size_t sent, ReplyEnding ending) {
    reply.bodyBytesSent = sent;
    reply.ending = ending;
    return reply;
}

HttpReply Dripped(HttpReply reply, std::size_t bytes, std::chrono::milliseconds delay) {
    reply.dripBytes = bytes;
    reply.dripDelay = delay;
    return reply;
}

HttpReply WithEncoding(std::string body, std::string coding) {
    return Page(std::move(body)).With("Content-Encoding", std::move(coding));
}

const FaultCase kCases[] = {
    {"ResetInTheMiddleOfTheBody",
     [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), kPage.size() / 2, ReplyEnding::Reset)); }, 5000ms, kError},
    {"ClosedInTheMiddleOfTheBody",
     [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), kPage.size() / 2, ReplyEnding::Close)); }, 5000ms, kError},
    // Each gap is well under the time-out while the whole body takes longer
    // than it: the time-out bounds each wait, not the exchange.
    {"SlowDripUnderTheTimeoutSucceeds",
     [](HttpTestServer& s) { s.Enqueue(Dripped(Page(kPage), kPage.size() / 12 + 1, 80ms)); }, 600ms, kProduct, 700ms},
    {"StallInTheMiddleOfTheBodyTimesOut",
     [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), kPage.size() / 2, ReplyEnding::Hold)); }, 400ms, kError, 400ms},
    {"NoAnswerAtAllTimesOut", [](HttpTestServer& s) { s.Enqueue(Silent()); }, 400ms, kError, 400ms},
    {"StallInTheMiddleOfAHeaderLineTimesOut",
     [](HttpTestServer& s) { s.Enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Le", ReplyEnding::Hold)); }, 400ms, kError,
     400ms},
    {"RedirectLoop",
     [](HttpTestServer& s) { s.SetHandler([](const ReceivedRequest&) { return Redirect("/barcode?param=789"); }); },
     5000ms, kError},
    {"InvalidGzipStream",
     [](HttpTestServer& s) { s.Enqueue(WithEncoding("this is not gzip at all, just text", "gzip")); }, 5000ms, kError},
    {"TruncatedGzipStream",
     [](HttpTestServer& s) {
         HttpReply whole = Gzipped(Page(kPage));
         whole.body.resize(whole.body.size() / 2);
         s.Enqueue(std::move(whole));
     },
     5000ms, kError},
    {"InvalidDeflateStream",
     [](HttpTestServer& s) { s.Enqueue(WithEncoding(std::string("\x78\x9c\xff\xff\xff\xff", 6), "deflate")); }, 5000ms,
     kError},
    // The head promises a body that never comes.
    {"HeadersThenClose", [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), 0, ReplyEnding::Close)); }, 5000ms, kError},
    {"HeadersThenReset", [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), 0, ReplyEnding::Reset)); }, 5000ms, kError},
    {"HeadersThenSilence", [](HttpTestServer& s) { s.Enqueue(Cut(Page(kPage), 0, ReplyEnding::Hold)); }, 400ms, kError,
     400ms},
    // A head with no length and no body, ended by the close: an empty page,
    // which is no failure.
    {"HeadersWithoutLengthThenClose",
     [](HttpTestServer& s) {
         HttpReply reply = Page("");
         reply.addContentLength = false;
         reply.ending = ReplyEnding::Close;
         s.Enqueue(std::move(reply));
     },
     5000ms, kNotFound},
    {"NotHttpAtAll",
     [](HttpTestServer& s) { s.Enqueue(Raw("\x16\x03\x01 binary garbage \x00\xff\r\n\r\n", ReplyEnding::Close)); },
     5000ms, kError},
    {"ChunkedBodyCutInTheMiddle",
     [](HttpTestServer& s) {
         s.Enqueue(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nPreco1: 5\r\n", ReplyEnding::Close));
     },
     5000ms, kError},
    {"InvalidChunkSize",
     [](HttpTestServer& s) {
         s.Enqueue(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nPreco1: 5\r\n0\r\n\r\n",
                       ReplyEnding::Close));
     },
     5000ms, kError},
};

class FaultServer : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultServer, ShowsTheExactTextAndReturns) {
    const FaultCase& c = GetParam();
    HttpTestServer server;
    c.arrange(server);
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "789");
    prelume::QuerySettings settings;
    settings.timeout = c.timeout;
    settings.decimalSeparator = ",";

    const auto start = Clock::now();
    ASSERT_NO_THROW(prelume::ConsultarPreco(window, settings));
    const auto elapsed = Clock::now() - start;

    EXPECT_EQ(window.display, c.expected);
    EXPECT_GE(elapsed, c.atLeast);
    // Every case ends within a few time-outs: nothing waits on the server
    // beyond its bound.
    EXPECT_LT(elapsed, 3 * c.timeout + 2s);
}

INSTANTIATE_TEST_SUITE_P(Replies, FaultServer, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// The loop is cut after the fifth redirection: six requests, no seventh.
TEST(FaultServerRedirects, ALoopStopsAtTheSixthRedirection) {
    HttpTestServer server([](const ReceivedRequest&) { return Redirect("/loop"); });
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "789");
    prelume::QuerySettings settings;
    settings.timeout = 5000ms;
    prelume::ConsultarPreco(window, settings);
    EXPECT_EQ(window.display, kError);
    EXPECT_EQ(server.Requests().size(), 6u);
}

// A head that the close cuts short never became a response: the connection
// broke while it was read, which is an error, not an empty page (libcurl on
// its own hands such a stump over as a complete reply without a body).
TEST(FaultServerHead, AHeadCutShortByTheCloseIsAnError) {
    HttpTestServer server;
    server.Enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Le", ReplyEnding::Close));
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "789");
    prelume::QuerySettings settings;
    settings.timeout = 5000ms;
    prelume::ConsultarPreco(window, settings);
    EXPECT_EQ(window.display, kError);
}

}  // namespace
