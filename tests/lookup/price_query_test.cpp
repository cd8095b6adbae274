// The whole query against a real loopback server: what the display shows,
// in which order, and what reached the server.
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace prelume;
using namespace prelume::test;
using namespace std::chrono_literals;

const std::string& kWholePage = kSamplePage;
const std::string& kProductText = kSampleProductText;

// An empty separator leaves the choice to the locale. The 5 s default leaves ample time for a
// loopback reply; the failure tests pass a shorter limit so that a silent server does not hold
// them up.
QuerySettings Settings(std::string separator, std::chrono::milliseconds timeout = 5000ms) {
    QuerySettings settings;
    settings.decimalSeparator = std::move(separator);
    settings.timeout = timeout;
    return settings;
}

// Runs one query for `code` against `server`; returns the window.
RecordingWindow Query(HttpTestServer& server, const std::string& code, const QuerySettings& settings = Settings(",")) {
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), code);
    ConsultarPreco(window, settings);
    // ConsultarPreco has finished by now, so the returned window holds the complete record of the
    // query, and the caller still owns the server and can look at its requests.
    return window;
}

TEST(PriceQuery, WholePageGivesTheProductTextAfterTheProgressText) {
    HttpTestServer server;
    server.Enqueue(Page(kWholePage));
    const RecordingWindow window = Query(server, "7899567248924");
    // Comparing the complete list fixes the order as well: the progress text is set and redrawn
    // before the result replaces it, and a missing or additional event fails the test.
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"text:Consultando...", "redraw:Consultando...", "text:" + kProductText}));
    // ASSERT ends the test here when the count is wrong, since indexing an empty vector on the
    // next line would be undefined.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/barcode?param=7899567248924");
}

// With "." the comma in the first price makes it no number, and a first price that is no positive
// number means not found.
TEST(PriceQuery, DotSeparatorMakesTheSamePageNotFound) {
    HttpTestServer server;
    server.Enqueue(Page(kWholePage));
    const RecordingWindow window = Query(server, "7899567248924", Settings("."));
    EXPECT_EQ(window.display, "O produto 7899567248924 não foi encontrado!");
}

// The code is read once for the request and once for the message, and the two treat its trailing
// blank differently. The URL loses it ("param=789"), while the message keeps it, which gives two
// spaces before "não". The price of 0 is what leads to the not-found text.
TEST(PriceQuery, NotFoundMessageReadsTheCodeFieldAgain) {
    HttpTestServer server;
    server.Enqueue(Page("Preco1: 0"));
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "789 ");
    ConsultarPreco(window, Settings(","));
    EXPECT_EQ(window.display, "O produto 789  não foi encontrado!");
    EXPECT_EQ(window.codeReads, 2);
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=789");
}

// A field of blanks is not an empty field, so the query is sent. The blanks stand at the end of
// the URL and are dropped there, but the message shows all three between its own two spaces.
TEST(PriceQuery, CodeOfSpacesIsSentAsEmptyParameter) {
    HttpTestServer server;
    const RecordingWindow window = Query(server, "   ");
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=");
    EXPECT_EQ(window.display, "O produto     não foi encontrado!");
}

struct EmptyFieldsCase {
    std::string address, port, code;
};

class EmptyFields : public testing::TestWithParam<EmptyFieldsCase> {};

// The single event shows that the fields are checked before the progress text is set: no
// "Consultando...", no redraw and no connection.
TEST_P(EmptyFields, ShowOnlyTheMessageAndSendNothing) {
    HttpTestServer server;
    const auto& c = GetParam();
    // The port is known only once the server runs, so the table of cases holds a mark that is
    // replaced here.
    RecordingWindow window(c.address == "*" ? HttpTestServer::Address() : c.address,
                           c.port == "*" ? server.PortText() : c.port, c.code);
    ConsultarPreco(window, Settings(","));
    EXPECT_EQ(window.events, std::vector<std::string>{"text:Preencha todos os campos!"});
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// "*" stands for the running server's address or port.
INSTANTIATE_TEST_SUITE_P(Cases, EmptyFields,
                         testing::Values(EmptyFieldsCase{"", "*", "1"}, EmptyFieldsCase{"*", "", "1"},
                                         EmptyFieldsCase{"*", "*", ""}, EmptyFieldsCase{"", "", "1"},
                                         EmptyFieldsCase{"", "", ""}));

struct PageCase {
    std::string name;
    HttpReply reply;
    std::string display;
};

class Pages : public testing::TestWithParam<PageCase> {};

TEST_P(Pages, GiveTheDisplayText) {
    HttpTestServer server;
    server.Enqueue(GetParam().reply);
    EXPECT_EQ(Query(server, "42").display, GetParam().display);
}

// Has to name the same code that the Pages test passes to Query.
const std::string kNotFound42 = "O produto 42 não foi encontrado!";

// The display is the description, an empty line, then "label: R$ price" for each of the two
// prices, and a part the page lacks stays empty: "Preco1: 5" alone gives "\r\n\r\n: R$ 5\r\n: R$
// ". Only the first price decides between found and not found, so a second price of "abc" is shown
// as it stands. The HTTP status plays no part. In the last case the byte E3 followed by "o" is not
// valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Pages,
    testing::Values(
        PageCase{"Status404IsReadLikeAnyPage", StatusPage(404, "Preco1: 5"), "\r\n\r\n: R$ 5\r\n: R$ "},
        PageCase{"Status500EmptyBodyIsNotFound", StatusPage(500), kNotFound42},
        PageCase{"NoLabel2AndPreco2", Page("Descricao: X\nLabel1: A\nPreco1: 1"), "X\r\n\r\nA: R$ 1\r\n: R$ "},
        PageCase{"SecondPriceShownAsWritten", Page("Preco1: 1\nPreco2: abc"), "\r\n\r\n: R$ 1\r\n: R$ abc"},
        PageCase{"NoLabelsAtAll", Page("<html>nothing</html>"), kNotFound42},
        PageCase{"RedirectWithoutLocationIsTheFinalPage", StatusPage(302, "Preco1: 3"), "\r\n\r\n: R$ 3\r\n: R$ "},
        PageCase{"BlankLocationIsTheFinalPage", Redirect("  ", 301).With("X", "y"), kNotFound42},
        PageCase{"InvalidUtf8IsAnError", Page("Descricao: P\xE3o de queijo\nPreco1: 1", "text/html"),
                 "Erro ao consultar!"}),
    [](const auto& info) { return info.param.name; });

struct FailureCase {
    std::string name;
    // Prepares the server before the query starts; a function and not a reply, because one case
    // has to queue a chain of redirections.
    std::function<void(HttpTestServer&)> script;
};

class Failures : public testing::TestWithParam<FailureCase> {};

// Each failure of the exchange ends in the error text, after the progress text.
TEST_P(Failures, ShowTheErrorText) {
    HttpTestServer server;
    GetParam().script(server);
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "1");
    // The short limit is there for the silent server, which would otherwise hold the test for the
    // default 5 s.
    ConsultarPreco(window, Settings(",", 300ms));
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"text:Consultando...", "redraw:Consultando...", "text:Erro ao consultar!"}));
}

// The first 10 bytes of this body are "Preco1: 5 ", so a readable price has already arrived when
// the connection breaks. The page must still count as failed, and the price must not be shown.
HttpReply BrokenAfter(std::size_t bytes, ReplyEnding ending) {
    HttpReply reply = Page("Preco1: 5 and the rest of the page");
    reply.bodyBytesSent = bytes;
    reply.ending = ending;
    return reply;
}

// Six redirections fail even though a good page waits behind them; the test after this one shows
// that five are followed. The gzip case sends plain text under a gzip header, so decoding it
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    testing::Values(
        FailureCase{"SilentServer", [](HttpTestServer& s) { s.Enqueue(Silent()); }},
        FailureCase{"ResetMidBody", [](HttpTestServer& s) { s.Enqueue(BrokenAfter(10, ReplyEnding::Reset)); }},
        FailureCase{"ClosedMidBody", [](HttpTestServer& s) { s.Enqueue(BrokenAfter(10, ReplyEnding::Close)); }},
        FailureCase{"SixthRedirection", [](HttpTestServer& s) { s.EnqueueRedirects(6, Page("Preco1: 5")); }},
        FailureCase{"UnknownCharset",
                    [](HttpTestServer& s) { s.Enqueue(Page("Preco1: 5", "text/html; charset=x-unknown")); }},
        FailureCase{"DamagedGzip",
                    [](HttpTestServer& s) { s.Enqueue(Page("Preco1: 5").With("Content-Encoding", "gzip")); }}),
    [](const auto& info) { return info.param.name; });

// The upper limit that still succeeds, the counterpart of the "SixthRedirection" case.
TEST(PriceQuery, FiveRedirectionsReachThePage) {
    HttpTestServer server;
    server.EnqueueRedirects(5, Page("Preco1: 5"));
    EXPECT_EQ(Query(server, "1").display, "\r\n\r\n: R$ 5\r\n: R$ ");
}

TEST(PriceQuery, NoServerListeningIsAnError) {
    int port;
    {
        // The server lives only in this block: its port was in use a moment ago and has no
        // listener once the block ends, so the connection attempt fails.
        HttpTestServer server;
        port = server.Port();
    }
    RecordingWindow window(HttpTestServer::Address(), std::to_string(port), "1");
    ConsultarPreco(window, Settings(","));
    EXPECT_EQ(window.events,
              (std::vector<std::string>{"text:Consultando...", "redraw:Consultando...", "text:Erro ao consultar!"}));
}

TEST(PriceQuery, LocaleSeparatorWhenNoneIsGiven) {
    // The tests run in the "C" locale, whose separator is '.'.
    HttpTestServer server;
    // The two pages are answered in the order they are queued, one for each query below: "2.5" is
    // a number with the dot, "2,5" is not.
    server.Enqueue(Page("Preco1: 2.5"));
    server.Enqueue(Page("Preco1: 2,5"));
    EXPECT_EQ(Query(server, "1", Settings("")).display, "\r\n\r\n: R$ 2.5\r\n: R$ ");
    EXPECT_EQ(Query(server, "1", Settings("")).display, "O produto 1 não foi encontrado!");
}

}  // namespace
