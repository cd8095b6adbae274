// The HTTP exchange against loopback servers: the request as sent,
// redirections, time-outs and broken connections.
#include "lookup/http_exchange.h"
#include "lookup/query_failure.h"
#include "lookup/request_url.h"
#include "tests/lookup/allocation_limit.h"
#include "tests/lookup/slow_network.h"
#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace prelume;
using namespace prelume::test;
using namespace std::chrono_literals;

// Short enough to wait out in a test, yet well above the 60 ms and 100 ms gaps of the slow replies
// that must succeed. Change them together.
constexpr auto kShortTimeout = 300ms;

// Builds a new client for each call, so no connection or other state passes from one request to
// the next. Failures reach the caller as exceptions. The 5 s default matters only when a reply
// stalls.
HttpResponse Get(HttpTestServer& server, std::chrono::milliseconds timeout = 5000ms, std::string code = "1") {
    HttpClient client;
    return client.Get(ComposeRequestUrl(HttpTestServer::Address(), server.PortText(), code), timeout);
}

// No reply is enqueued, so the test relies on the server answering by itself. Only the request is
// examined.
TEST(HttpExchange, SendsAPlainGetWithoutExtraHeaders) {
    HttpTestServer server;
    Get(server);
    ASSERT_EQ(server.Requests().size(), 1u);
    const ReceivedRequest request = server.Requests()[0];
    EXPECT_EQ(request.requestLine, "GET /barcode?param=1 HTTP/1.1");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + server.PortText());
    EXPECT_TRUE(request.HasHeader("User-Agent"));
    // A list of permitted names, not of forbidden ones, so that a header libcurl adds on its own,
    // such as Accept, fails the test.
    for (const auto& [name, value] : request.headers) {
        EXPECT_TRUE(name == "Host" || name == "User-Agent") << "unexpected header " << name << ": " << value;
    }
    EXPECT_EQ(request.body, "");
}

// The C++ literal stands for the characters []\^`{|}, which must reach the server unescaped, the
// backslash included.
TEST(HttpExchange, PassesOnCharactersHttpToleratesRaw) {
    HttpTestServer server;
    Get(server, 5000ms, "[]\\^`{|}");
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=[]\\^`{|}");
}

TEST(HttpExchange, ReadsTheBodyWhateverTheStatus) {
    HttpTestServer server;
    // The blanks around the value are dropped and the one inside stays. The lookup below spells
    // the name in another case, so it must ignore case.
    server.Enqueue(StatusPage(503, "down").With("X-Tag", " a b "));
    const HttpResponse response = Get(server);
    EXPECT_EQ(response.status, 503);
    EXPECT_EQ(response.body, "down");
    EXPECT_EQ(response.Header("x-tag"), "a b");
}

TEST(HttpExchange, BodyEndedByTheConnectionAndChunkedBodiesAreReadWhole) {
    HttpTestServer server;
    HttpReply closeDelimited = Page("until the end");
    // Without a Content-Length the closed connection is the only sign that the body is complete.
    // This close is a normal end, unlike one that comes before an announced length is reached.
    closeDelimited.addContentLength = false;
    closeDelimited.ending = ReplyEnding::Close;
    server.Enqueue(closeDelimited);
    EXPECT_EQ(Get(server).body, "until the end");

    server.Enqueue(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                       ReplyEnding::KeepAlive));
    // Two chunks of 3 and 2 bytes are joined, with no size lines or line ends left in the body.
    EXPECT_EQ(Get(server).body, "abcde");
}

TEST(HttpExchange, EachClientUsesItsOwnConnection) {
    HttpTestServer server;
    Get(server);
    Get(server);
    EXPECT_EQ(server.ConnectionCount(), 2u);
}

// The count is the number of redirections before the final page, and the status is used for each
// of them.
struct RedirectCase {
    std::string name;
    int count;
    bool absolute;
    int status;
};

class Redirections : public testing::TestWithParam<RedirectCase> {};

TEST_P(Redirections, AreFollowedToTheFinalPage) {
    const auto& c = GetParam();
    HttpTestServer server;
    server.EnqueueRedirects(c.count, Page("final"), c.absolute, c.status);
    const HttpResponse response = Get(server);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "final");
    const auto requests = server.Requests();
    // The first request plus one for each redirection: five redirections make six requests.
    ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.count + 1));
    // Starts at 1 because request 0 is the original query. The method must stay GET after every
    // status.
    for (int i = 1; i <= c.count; ++i) {
        EXPECT_EQ(requests[i].requestLine, "GET /redirect/" + std::to_string(i) + " HTTP/1.1");
    }
}

// Five redirections are the most that are followed; the next test shows that a sixth fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, Redirections,
    testing::Values(RedirectCase{"FiveRelative", 5, false, 302}, RedirectCase{"FiveAbsolute", 5, true, 302},
                    RedirectCase{"Status300", 1, false, 300}, RedirectCase{"Status301", 1, false, 301},
                    RedirectCase{"Status303", 1, true, 303}, RedirectCase{"Status307", 1, false, 307},
                    RedirectCase{"Status308", 1, true, 308}),
    [](const auto& info) { return info.param.name; });

// Six requests are the original and the five that were followed. The sixth redirection's target is
// never asked for, so the final page stays in the server's queue.
TEST(HttpExchange, SixthRedirectionFailsWithoutFollowingIt) {
    HttpTestServer server;
    server.EnqueueRedirects(6, Page("final"));
    EXPECT_THROW(Get(server), QueryFailure);
    EXPECT_EQ(server.Requests().size(), 6u);
}

// A Location header alone does not make a redirection; the status decides. Two requests for two
// calls show that neither was followed.
TEST(HttpExchange, OtherStatusesWithLocationAreNotFollowed) {
    HttpTestServer server;
    server.Enqueue(Redirect("/elsewhere", 304).With("X", "y"));
    server.Enqueue(Redirect("/elsewhere", 201));
    EXPECT_EQ(Get(server).status, 304);
    EXPECT_EQ(Get(server).status, 201);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// Each Location is resolved against the URL that sent it, not against the first one. From
// /next?a=b, "?" keeps the path and empties the query. From /e?, "../up/x y" cannot climb above
// the root, so it becomes /up/x y, and its space is sent as %20. The form with two slashes
// replaces the server and keeps the scheme.
TEST(HttpExchange, LocationIsTakenRelativeToTheCurrentUrl) {
    HttpTestServer server;
    server.Enqueue(Redirect("next?a=b"));
    server.Enqueue(Redirect("?"));
    server.Enqueue(Redirect("/e?"));
    server.Enqueue(Redirect("../up/x y"));
    server.Enqueue(Redirect("//127.0.0.1:" + server.PortText() + "/scheme-relative"));
    server.Enqueue(Page("done"));
    EXPECT_EQ(Get(server).body, "done");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[1].target, "/next?a=b");
    EXPECT_EQ(requests[2].target, "/next?");  // an empty query is still a query
    EXPECT_EQ(requests[3].target, "/e?");
    EXPECT_EQ(requests[4].target, "/up/x%20y");
    EXPECT_EQ(requests[5].target, "/scheme-relative");
}

// A Location that is only a fragment names the current URL again.
TEST(HttpExchange, FragmentOnlyLocationRequestsTheSameTarget) {
    HttpTestServer server;
    server.Enqueue(Redirect("/d/e?a=b"));
    server.Enqueue(Redirect("#top"));
    server.Enqueue(Page("done"));
    EXPECT_EQ(Get(server).body, "done");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The fragment replaces neither the path nor the query, and it is not sent to the server.
    EXPECT_EQ(requests[2].target, "/d/e?a=b");
}

// Covers a user with a password in a full URL and a user alone in a scheme-relative one. libcurl
// would normally turn such a part into an Authorization header.
TEST(HttpExchange, CredentialsInALocationAreNotSent) {
    HttpTestServer server;
    server.Enqueue(Redirect("http://u:p@127.0.0.1:" + server.PortText() + "/with-password"));
    server.Enqueue(Redirect("//u@127.0.0.1:" + server.PortText() + "/with-user"));
    server.Enqueue(Page("done"));
    EXPECT_EQ(Get(server).body, "done");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/with-password");
    EXPECT_EQ(requests[2].target, "/with-user");
    for (const ReceivedRequest& request : requests) {
        EXPECT_FALSE(request.HasHeader("Authorization")) << request.target;
        // The user part must not end up in the Host header either.
        EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + server.PortText());
    }
}

// Trailer fields come after the body; only the header section describes
// the response.
TEST(HttpExchange, TrailerFieldsAreNotHeaders) {
    HttpTestServer server;
    server.Enqueue(
        Raw("HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\nTrailer: Location, X-Tag\r\n\r\n"
            "4\r\nbody\r\n0\r\nLocation: /elsewhere\r\nX-Tag: trailer\r\n\r\n",
            ReplyEnding::KeepAlive));
    // The head has no Location, so this 302 is a final response and is returned, not followed.
    const HttpResponse response = Get(server);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.body, "body");
    EXPECT_EQ(response.Header("Location"), std::nullopt);
    EXPECT_EQ(response.Header("X-Tag"), std::nullopt);
    // A single request proves that the trailer's Location was not followed.
    EXPECT_EQ(server.Requests().size(), 1u);

    // The header section is that of the final response, after any interim one.
    server.Enqueue(
        Raw("HTTP/1.1 103 Early Hints\r\nX-Tag: interim\r\n\r\n"
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Tag: final\r\n\r\n"
            "2\r\nok\r\n0\r\nX-Tag: trailer\r\n\r\n",
            ReplyEnding::KeepAlive));
    const HttpResponse afterInterim = Get(server);
    EXPECT_EQ(afterInterim.status, 200);
    EXPECT_EQ(afterInterim.body, "ok");
    // The two are Transfer-Encoding and X-Tag of the 200 response. Headers kept from the 103
    // response or added from the trailer would raise the count.
    ASSERT_EQ(afterInterim.headers.size(), 2u);
    EXPECT_EQ(afterInterim.Header("X-Tag"), "final");
}

// The two servers differ in their port alone, so the new port must be taken from the Location.
TEST(HttpExchange, RedirectionToAnotherServerIsFollowed) {
    HttpTestServer first;
    HttpTestServer second;
    first.Enqueue(Redirect(second.Url("/there")));
    second.Enqueue(Page("from the second"));
    EXPECT_EQ(Get(first).body, "from the second");
    EXPECT_EQ(second.Requests().at(0).target, "/there");
}

// libcurl can read file URLs, so without a restriction on the scheme the text of a local file
// could come back as the page.
TEST(HttpExchange, RedirectionToAnotherSchemeFails) {
    HttpTestServer server;
    server.Enqueue(Redirect("file:///etc/passwd"));
    EXPECT_THROW(Get(server), QueryFailure);
}

TEST(HttpExchange, SilentServerFailsAfterTheTimeout) {
    HttpTestServer server;
    server.Enqueue(Silent());
    // A steady clock, so that an adjustment of the system time during the wait cannot upset the
    // bounds.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Get(server, kShortTimeout), QueryFailure);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, kShortTimeout);
    EXPECT_LT(elapsed, 10 * kShortTimeout);  // not curl's one-second granularity, nor the default
}

struct SlowCase {
    std::string name;
    HttpReply reply;
    std::string body;
};

class SlowReplies : public testing::TestWithParam<SlowCase> {};

// Every byte that arrives restarts the idle clock, in the head as in the body.
TEST_P(SlowReplies, TimeoutBoundsEachGapNotTheWhole) {
    HttpTestServer server;
    server.Enqueue(GetParam().reply);
    EXPECT_EQ(Get(server, kShortTimeout).body, GetParam().body);
}

// Changes its own copy of the reply, so it can wrap a temporary directly in the list of cases.
HttpReply Dripped(HttpReply reply, std::size_t bytes, std::chrono::milliseconds delay) {
    reply.dripBytes = bytes;
    reply.dripDelay = delay;
    return reply;
}

// Both replies take longer in all than the 300 ms time-out. The status line, for example, is 17
// bytes with its line end, sent 2 at a time with 100 ms between pieces. A limit on the whole
// transfer, or on a single header line, would fail here.
INSTANTIATE_TEST_SUITE_P(
    Cases, SlowReplies,
    testing::Values(
        // 600 ms in all, each gap well under the time-out.
        SlowCase{"Body", Dripped(Page("0123456789"), 1, 60ms), "0123456789"},
        // The status line and the header line each take about 1 s.
        SlowCase{"StatusLineAndHeaderLine",
                 Dripped(Raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", ReplyEnding::KeepAlive), 2, 100ms),
                 "ok"}),
    [](const auto& info) { return info.param.name; });

TEST(HttpExchange, GapLongerThanTheTimeoutFails) {
    HttpTestServer server;
    HttpReply slow = Page("0123456789");
    slow.dripBytes = 5;
    // A pause of 900 ms against a time-out of 300 ms. Part of the reply has arrived by then, which
    // must not save the exchange.
    slow.dripDelay = 3 * kShortTimeout;
    server.Enqueue(slow);
    EXPECT_THROW(Get(server, kShortTimeout), QueryFailure);
}

// A reply that does not fit in the memory left: the failed allocation in
// libcurl's body or header callback ends the transfer and comes out as a
// QueryFailure once libcurl has returned; the client stays usable.
struct OutOfMemoryCase {
    std::string name;
    HttpReply reply;
};

class OutOfMemory : public testing::TestWithParam<OutOfMemoryCase> {};

TEST_P(OutOfMemory, FailsTheExchangeAfterLibcurlReturns) {
    HttpTestServer server;
    server.Enqueue(GetParam().reply);
    server.Enqueue(Page("next"));
    // One client serves both requests on purpose: the second shows that the failure left it
    // usable.
    HttpClient client;
    const std::string url = ComposeRequestUrl(HttpTestServer::Address(), server.PortText(), "1");
    {
        // The limit covers operator new, not the malloc calls libcurl makes for itself, so the
        // failure arises in the C++ code that stores the reply. The URL is built before this
        // point, and the block ends the limit before the second request.
        AllocationLimit limit(16 * 1024);
        EXPECT_THROW(client.Get(url, 5000ms), QueryFailure);
    }
    EXPECT_EQ(client.Get(url, 5000ms).body, "next");
}

// The 1 MiB body and the 64 KiB header are both above the 16 KiB limit, so storing either one
// whole needs an allocation that is refused.
INSTANTIATE_TEST_SUITE_P(Cases, OutOfMemory,
                         testing::Values(OutOfMemoryCase{"LargeBody", Page(std::string(1 << 20, 'x'))},
                                         OutOfMemoryCase{"LargeHeader",
                                                         Page("small").With("X-Large", std::string(64 * 1024, 'h'))}),
                         [](const auto& info) { return info.param.name; });

struct BrokenCase {
    std::string name;
    // How much of the body the server sends before the ending takes effect.
    std::optional<std::size_t> bodyBytesSent;
    ReplyEnding ending;
};

class BrokenConnections : public testing::TestWithParam<BrokenCase> {};

// The first 9 bytes are "Preco1: 5", which reads as a complete price line. A body cut there must
// be reported as a failure and not returned as a page.
TEST_P(BrokenConnections, Fail) {
    HttpTestServer server;
    HttpReply reply = Page("Preco1: 5 and more text");
    reply.bodyBytesSent = GetParam().bodyBytesSent;
    reply.ending = GetParam().ending;
    server.Enqueue(reply);
    EXPECT_THROW(Get(server, kShortTimeout), QueryFailure);
}

// Three cases end by a lost connection. The last keeps it open and sends no body, so there only
// the time-out ends the wait.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenConnections,
                         testing::Values(BrokenCase{"ResetMidBody", 9, ReplyEnding::Reset},
                                         BrokenCase{"ClosedMidBody", 9, ReplyEnding::Close},
                                         BrokenCase{"HeadersOnlyThenClosed", 0, ReplyEnding::Close},
                                         BrokenCase{"HeadersOnlyThenSilent", 0, ReplyEnding::Hold}),
                         [](const auto& info) { return info.param.name; });

// A consumer that keeps what it is offered, and takes the body or not.
class RecordingConsumer : public BodyConsumer {
public:
    // With an empty failOn the consumer never throws. Otherwise it throws as soon as the text has
    // arrived.
    explicit RecordingConsumer(bool takes = true, std::string failOn = {}) : takes_(takes), failOn_(failOn) {}

    bool TakesBody(const HttpResponse& head) override {
        // Recorded before the answer is given, so a declined head is listed too.
        heads.push_back(head.status);
        return takes_;
    }
    void Piece(std::string_view bytes) override {
        // Makes a copy, because the view refers to bytes owned by the caller.
        pieces.emplace_back(bytes);
        // Searches everything received so far, not just this piece, since the text may be split
        // between two pieces, as in "st" and "op".
        if (!failOn_.empty() && Body().find(failOn_) != std::string::npos) throw QueryFailure("consumer stops");
    }
    std::string Body() const {
        std::string body;
        for (const std::string& piece : pieces) body += piece;
        return body;
    }

    std::vector<long> heads;  // the status of each head offered
    std::vector<std::string> pieces;

private:
    bool takes_;
    std::string failOn_;
};

// Like Get, but hands the body to the consumer. The caller owns the consumer and keeps it alive
// through the call.
HttpResponse GetInto(HttpTestServer& server, BodyConsumer& consumer, std::chrono::milliseconds timeout = 5000ms) {
    HttpClient client;
    return client.Get(ComposeRequestUrl(HttpTestServer::Address(), server.PortText(), "1"), timeout, &consumer);
}

// Only the final response's body is offered, as it arrives; a redirection's
// body is not the page.
TEST(HttpExchangeConsumer, TakesTheFinalBodyPieceByPiece) {
    HttpTestServer server;
    HttpReply moved = Redirect("/next", 301);
    moved.body = "Preco1: 9 (the redirection's own body)";
    server.Enqueue(moved);
    HttpReply page = Page("Preco1: 5\r\nthe page itself");
    // At 4 bytes a time the 26-byte body leaves the server in 7 pieces. The test asks only for
    // more than one, as some may be joined on the way.
    page.dripBytes = 4;
    page.dripDelay = 5ms;
    server.Enqueue(page);
    RecordingConsumer consumer;
    const HttpResponse response = GetInto(server, consumer);
    EXPECT_EQ(response.status, 200);
    // A body that the consumer takes is not kept in the response as well.
    EXPECT_EQ(response.body, "");
    // The 301 is missing, so the consumer was not even asked about the redirection.
    EXPECT_EQ(consumer.heads, std::vector<long>{200});
    EXPECT_EQ(consumer.Body(), "Preco1: 5\r\nthe page itself");
    EXPECT_GT(consumer.pieces.size(), 1u);
    EXPECT_EQ(server.Requests().size(), 2u);
}

// A redirection status without a usable Location is the final response.
TEST(HttpExchangeConsumer, RedirectionWithoutLocationIsFinal) {
    HttpTestServer server;
    // The Location header is present but blank, and nothing remains of it once the blanks are
    // dropped.
    HttpReply blank = Redirect(" ", 302);
    blank.body = "moved nowhere";
    server.Enqueue(blank);
    RecordingConsumer consumer;
    EXPECT_EQ(GetInto(server, consumer).status, 302);
    EXPECT_EQ(consumer.heads, std::vector<long>{302});
    EXPECT_EQ(consumer.Body(), "moved nowhere");
}

// Declining changes where the body goes, not whether it is read. The head is offered once, no
// piece follows, and the joined chunks come back in the response.
TEST(HttpExchangeConsumer, DeclinedBodyIsKeptWhole) {
    HttpTestServer server;
    HttpReply chunked = Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
                            ReplyEnding::KeepAlive);
    server.Enqueue(chunked);
    RecordingConsumer consumer(false);
    EXPECT_EQ(GetInto(server, consumer).body, "abcde");
    EXPECT_EQ(consumer.heads, std::vector<long>{200});
    EXPECT_TRUE(consumer.pieces.empty());
}

// The consumer's failure ends the exchange at once and is the exchange's
// failure, not libcurl's "failed writing" nor a wait for the rest.
TEST(HttpExchangeConsumer, ConsumerFailureEndsTheExchange) {
    HttpTestServer server;
    // The text that stops the consumer lies within the 100 bytes that are sent, so it fails while
    // most of the body is still outstanding.
    HttpReply page = Page("stop here" + std::string(1 << 20, 'x'));
    page.bodyBytesSent = 100;
    page.ending = ReplyEnding::Hold;  // the rest never comes
    server.Enqueue(page);
    RecordingConsumer consumer(true, "stop");
    try {
        // With a time-out of 10 s, an exchange that waited for the rest would end with a different
        // message and fail the comparison below.
        GetInto(server, consumer, 10s);
        ADD_FAILURE() << "no failure";
    } catch (const QueryFailure& failure) {
        EXPECT_STREQ(failure.what(), "consumer stops");
    }
}

// The consumer may already hold "Preco1: 5" when the failure comes. What it has received counts as
// a page only once the call returns normally.
TEST(HttpExchangeConsumer, BodyCutShortFails) {
    HttpTestServer server;
    HttpReply page = Page("Preco1: 5 and more text");
    page.bodyBytesSent = 9;
    page.ending = ReplyEnding::Close;
    server.Enqueue(page);
    RecordingConsumer consumer;
    EXPECT_THROW(GetInto(server, consumer, kShortTimeout), QueryFailure);
}

// The connection ends before a status line, so there is no response to return, not even an empty
// one.
TEST(HttpExchange, ResetBeforeAnyReplyFails) {
    HttpTestServer server;
    server.Enqueue(Raw("", ReplyEnding::Reset));
    EXPECT_THROW(Get(server, kShortTimeout), QueryFailure);
}

// Resolving the address and connecting are each bounded by the time-out:
// the connection may take the whole time-out after a slow resolution.
TEST(HttpExchange, ResolvingAndConnectingHaveABoundEach) {
    // The two add up to at least 700 ms. A single 400 ms limit shared by both steps would fail
    // earlier and miss the lower bound. The upper bound of 2300 ms leaves room for a slow machine.
    constexpr auto kResolving = 300ms;
    constexpr auto kTimeout = 400ms;
    // The port must leave the connection attempt pending. A refused connection would fail at once
    // and miss the lower bound.
    UnansweredPort port;
    HttpClient client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.Get(ComposeRequestUrl(SlowName(kResolving), port.PortText(), "1"), kTimeout), QueryFailure);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, kResolving + kTimeout);
    EXPECT_LT(elapsed, kResolving + 5 * kTimeout);
}

// A resolution that takes longer than the time-out fails after the time-out,
// without waiting for the resolver.
TEST(HttpExchange, SlowResolutionFailsAfterTheTimeout) {
    HttpTestServer server;
    HttpClient client;
    const auto start = std::chrono::steady_clock::now();
    // The name takes 3 s to resolve against a time-out of 300 ms. Failing within 1.5 s shows that
    // the call did not wait for the resolver.
    EXPECT_THROW(client.Get(ComposeRequestUrl(SlowName(10 * kShortTimeout), server.PortText(), "1"), kShortTimeout),
                 QueryFailure);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, kShortTimeout);
    EXPECT_LT(elapsed, 5 * kShortTimeout);
    // The server is running, so a late answer from the resolver could still have led to a
    // connection. None may have been made.
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(HttpExchange, NoServerFails) {
    std::string port;
    {
        // The server lives only for this block. Its port was valid a moment ago, and nothing
        // listens there when the request is made.
        HttpTestServer server;
        port = server.PortText();
    }
    HttpClient client;
    EXPECT_THROW(client.Get(ComposeRequestUrl("127.0.0.1", port, "1"), kShortTimeout), QueryFailure);
}

// The top-level name "invalid" is reserved and never registered, so the lookup cannot succeed.
TEST(HttpExchange, UnresolvableAddressFails) {
    HttpClient client;
    EXPECT_THROW(client.Get(ComposeRequestUrl("no-such-host.invalid", "8080", "1"), kShortTimeout), QueryFailure);
}

}  // namespace
