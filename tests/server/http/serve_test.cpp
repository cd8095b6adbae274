// `prelume-server serve` on a free loopback port: pages, statuses, hostile
// requests, slow clients and shutdown.
#include "lookup/page_reader.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace {

using prelume::ExtrairCampo;
using prelume::RemoverTags;
using prelume::server::Product;
using namespace prelume::test;
using namespace std::chrono_literals;

// Starts the server as a separate process and checks what a client sees of it: answers, closed
// connections, log lines, exit status and the catalogue file afterwards. The ServeTest fixture
// writes these products to a fresh directory before each of its tests, and the test body then
// starts a server with the options it needs. Pages go through Read, which applies the terminal's
// own field extraction, so the expected values are those a terminal would show. Parameterised
// suites feed in raw request text, and several then make an ordinary lookup on a new connection to
// prove that the server still serves.
const std::vector<Product> kCatalogue = {
    // in barcode order, as read back
    {"1", "UM CENTAVO", "Varejo", 1, "Atacado", 0},
    {"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", 2490, "Atacado", 2250},
    {"PÃO+1", "PÃO FRANCÊS KG", "Varejo", 1599, "", std::nullopt},
};

// Read fills this aggregate by position, so reordering the members would silently swap values. The
// defaulted comparison lets one EXPECT_EQ cover all six fields.
struct Fields {
    std::string codigo, descricao, label1, preco1, label2, preco2;
    bool operator==(const Fields&) const = default;
};

// GoogleTest prints with this when a comparison fails. The bars keep an empty field visible, as in
// [1|UM CENTAVO|Varejo|0,01||].
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << '[' << f.codigo << '|' << f.descricao << '|' << f.label1 << '|' << f.preco1 << '|' << f.label2 << '|'
              << f.preco2 << ']';
}

// The fields as the terminal reads them from a page.
Fields Read(const std::string& page) {
    // Tags go first: the page holds <b>Preco1:</b> 24,90<br>, and once they are gone the value
    // directly follows its label. The tests count on an absent label giving an empty string.
    const std::string text = RemoverTags(page);
    return {ExtrairCampo(text, "Codigo de barras:"), ExtrairCampo(text, "Descricao:"), ExtrairCampo(text, "Label1:"),
            ExtrairCampo(text, "Preco1:"),           ExtrairCampo(text, "Label2:"),    ExtrairCampo(text, "Preco2:")};
}

class ServeTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees a catalogue that
    // another one changed. A server started in a test body is destroyed before dir_, so the
    // directory outlives it.
    void SetUp() override { WriteCatalogue(dir_.File("c.db"), kCatalogue); }
    std::string Catalogue() const { return dir_.File("c.db"); }
    TempDir dir_;
};

TEST_F(ServeTest, ProductPageCarriesEachFieldOnItsOwnLine) {
    ServerProcess server(Catalogue());
    const auto response = Get(server.Port(), "/barcode?param=7899567248924");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.at("content-type"), "text/html; charset=utf-8");
    EXPECT_EQ(Read(response.body),
              (Fields{"7899567248924", "ARROZ TIPO 1 5KG", "Varejo", "24,90", "Atacado", "22,50"}));
    // Read drops the markup, so the raw line is checked as well: label in bold, value, break and
    // line end.
    EXPECT_NE(response.body.find("<b>Preco1:</b> 24,90<br>\r\n"), std::string::npos) << response.body;
}

TEST_F(ServeTest, PricesUseTheConfiguredDecimalSeparator) {
    ServerProcess server(Catalogue(), {"--decimal-separator", "."});
    const Fields fields = Read(Get(server.Port(), "/barcode?param=1").body);
    // Prices are stored in hundredths: 1 becomes 0.01. A stored 0 is a real price and shows as
    // 0.00, unlike the missing second price of PÃO+1, which gets a substitute line.
    EXPECT_EQ(fields.preco1, "0.01");
    EXPECT_EQ(fields.preco2, "0.00");
}

TEST_F(ServeTest, CodeIsPercentDecodedAsUtf8AndPlusStaysPlus) {
    ServerProcess server(Catalogue());
    const auto response = Get(server.Port(), "/barcode?param=P%C3%83O+1");
    EXPECT_EQ(response.status, 200);
    // Without a second price or a net quantity, the second line repeats the item's price.
    EXPECT_EQ(Read(response.body), (Fields{"PÃO+1", "PÃO FRANCÊS KG", "Varejo", "15,99", "Preço unitário", "15,99"}));
    // %20 does decode to a space, which gives "PÃO 1", a code the catalogue lacks. If plus were
    // decoded to a space too, the request above would look up this same code and fail.
    EXPECT_EQ(Get(server.Port(), "/barcode?param=P%C3%83O%201").status, 404);
}

TEST_F(ServeTest, KeepAliveServesManyRequestsOnOneConnection) {
    ServerProcess server(Catalogue());
    Connection connection(server.Port());
    // The unknown code sits in the middle on purpose: a 404 must leave the connection open for the
    // lookup that follows it.
    for (const char* code : {"7899567248924", "0", "1"}) {
        ASSERT_TRUE(connection.Send(std::string("GET /barcode?param=") + code + " HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto response = connection.Receive();
        EXPECT_EQ(response.status, std::string(code) == "0" ? 404 : 200) << code;
    }
}

// Codes that try to reach the database or the page: each is just a code that
// is not in the catalogue.
class InjectionTest : public ServeTest, public testing::WithParamInterface<const char*> {};

TEST_P(InjectionTest, AnsweredAsNotFoundWithTheCatalogueUntouched) {
    {
        ServerProcess server(Catalogue());
        const auto response = Get(server.Port(), std::string("/barcode?param=") + GetParam());
        EXPECT_EQ(response.status, 404);
        // The code comes from the client, so the page must not let it pose as a field.
        // "x%0D%0APreco1:%2099,00" decodes to a line of its own reading "Preco1: 99,00"; echoed
        // unchanged, the terminal would take it for a price.
        const Fields fields = Read(response.body);
        EXPECT_EQ(fields.preco1, "");
        EXPECT_EQ(fields.descricao, "");
        EXPECT_EQ(response.body.find("<script"), std::string::npos);
        EXPECT_EQ(Read(Get(server.Port(), "/barcode?param=7899567248924").body).preco1, "24,90");
    }
    // Read back after the server object has gone out of scope. The whole list is compared, so a
    // row that was dropped, added or altered fails the test.
    EXPECT_EQ(ReadCatalogue(Catalogue()), kCatalogue);
}

// The codes cover SQL quoting, a lone percent sign, markup, line breaks and bytes that are not
// valid UTF-8. With its NUL dropped, "78995672%0048924" would become 7899567248924, a code that
// exists, and the answer would be 200 instead of 404.
INSTANTIATE_TEST_SUITE_P(Codes, InjectionTest,
                         testing::Values("'%20OR%20'1'='1", "1'%3B%20DROP%20TABLE%20product%3B--", "%25",
                                         "78995672%0048924", "7899567248924'--", "%3Cscript%3Ealert(1)%3C/script%3E",
                                         "%3Cb%3EPreco1:%3C/b%3E%209", "x%0D%0APreco1:%2099,00",
                                         "%0D%0A%0D%0ADescricao:%20X", "%FF%FE", "%C0%AF"));

// The request is a std::string, not a C string, because some cases carry a NUL byte inside the
// request line.
struct StatusCase {
    std::string request;
    int status;
};

// Cut to 40 characters because some requests run past 100000 bytes and GoogleTest prints the
// parameter with the test.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.request.substr(0, 40); }

class StatusTest : public ServeTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusTest, AnswersWithTheStatusAndGoesOn) {
    ServerProcess server(Catalogue());
    const auto response = SendRaw(server.Port(), GetParam().request);
    EXPECT_EQ(response.status, GetParam().status) << GetParam().request.substr(0, 60);
    if (response.status == 405) {
        EXPECT_EQ(response.headers.at("allow"), "GET, HEAD");
    }
    if (response.status == 413) {
        EXPECT_EQ(response.body, "<html>\r\n<body>\r\n413 Payload Too Large<br>\r\n</body>\r\n</html>\r\n");
        // The request announced a body, here the five bytes of "hello". Closing the connection
        // keeps them from being taken for the start of another request.
        EXPECT_EQ(response.headers.at("connection"), "close");
    }
    // An error page must not yield a price when the terminal's extraction is run on it.
    EXPECT_EQ(Read(response.body).preco1, "");
    EXPECT_EQ(Get(server.Port(), "/barcode?param=7899567248924").status, 200);  // still serving
}

// The path is matched exactly, so /Barcode is 404, while the right path without param is 400. Of
// the two oversized requests, the one with the long request line gets 414 and the one with the
// long header gets 431.
INSTANTIATE_TEST_SUITE_P(
    Requests, StatusTest,
    testing::Values(
        StatusCase{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        StatusCase{"GET /barcode/7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        StatusCase{"GET /Barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n", 404},
        StatusCase{"GET /barcode HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        StatusCase{"GET /barcode?code=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        StatusCase{"POST /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
        StatusCase{"DELETE /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413},
        StatusCase{"GET /x\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1 HTTP/7.0\r\nHost: x\r\n\r\n", 505},
        StatusCase{"GET /barcode?param=" + std::string(100000, '7') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(100000, 'a') + "\r\n\r\n",
                   431}));

// Requests whose end is ambiguous: what follows them must never be read as a
// second request. Each is refused with 400 and its connection closed.
class AmbiguousRequestTest : public ServeTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(AmbiguousRequestTest, RefusedAndNothingAfterItIsAnswered) {
    ServerProcess server(Catalogue());
    Connection connection(server.Port());
    // The appended request asks for a code that exists, so if the server did read it as a second
    // request, a 200 with a price would follow and be noticed.
    connection.Send(GetParam().request + "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto response = connection.Receive();
    EXPECT_EQ(response.status, GetParam().status);
    EXPECT_EQ(Read(response.body).preco1, "");
    // Status 0 stands for no response. The wait gives a wrongly sent second answer time to arrive
    // before the connection is checked for closing.
    EXPECT_EQ(connection.Receive(std::chrono::seconds(1)).status, 0);  // no second answer
    EXPECT_TRUE(connection.ClosedWithin(2s));
    EXPECT_EQ(Get(server.Port(), "/barcode?param=1").status, 200);
}

// Built by length, since a NUL in a literal would end the text when it is converted to a string.
// Written directly before the 2 in the case below, it would also turn into the octal escape \02.
const std::string kNul(1, '\0');

// In the first case one length makes the appended GET a new request and the other makes it part of
// a 45-byte body. Repeating the same length is refused too. The last case has a single clear
// length and expects 413, yet must also leave the rest unanswered.
INSTANTIATE_TEST_SUITE_P(
    Requests, AmbiguousRequestTest,
    testing::Values(
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 45\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n", 400},
        StatusCase{
            "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
        StatusCase{
            "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 45\r\n\r\n",
            400},
        StatusCase{"GET /barcode?param=1" + kNul + "2 HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1" + kNul + " HTTP/1.1\r\nHost: x\r\n\r\n", 400},
        StatusCase{"GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 413}));

// A request of exactly `size` bytes: one header padded (or the code, when
// `longTarget`) to fill it.
std::string RequestOfSize(std::size_t size, bool longTarget = false) {
    // Head and tail are 20 bytes each. For the long target, 2 more go to the closing line end, so
    // size 16385 takes 16343 sevens. The code then starts with 1 and goes on in sevens, which is
    // not in the catalogue: within the bound the answer is 404.
    const std::string head = "GET /barcode?param=1", tail = " HTTP/1.1\r\nHost: x\r\n";
    if (longTarget) return head + std::string(size - head.size() - tail.size() - 2, '7') + tail + "\r\n";
    const std::string name = "X-Pad: ";
    // Besides the 40 bytes of head and tail, the name takes 7 and the two line ends 4, so size
    // 16384 takes 16333 letters. A size below 51 would wrap the unsigned subtraction.
    return head + tail + name + std::string(size - head.size() - tail.size() - name.size() - 4, 'a') + "\r\n\r\n";
}

// `count` header fields (Host among them) in a request of about `size` bytes.
std::string RequestWithFields(int count, std::size_t size) {
    std::string request = "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n";
    // 40 bytes are already used and 2 are kept for the blank line; the rest is shared among the
    // count - 1 added fields, so count must be at least 2. Rounding down leaves the request a
    // little short: 101 fields in 1100 bytes give 10 bytes each and 1042 in total.
    const std::size_t each = (size - request.size() - 2) / static_cast<std::size_t>(count - 1);
    for (int i = 1; i < count; ++i) {
        const std::string name = "X-" + std::to_string(i) + ": ";
        // Each field must have room for its name and line end. The tightest case, X-100 in 10
        // bytes, leaves a value of one letter.
        request += name + std::string(each - name.size() - 2, 'v') + "\r\n";
    }
    return request + "\r\n";
}

// The bound on request line and headers (16 KiB, 100 fields) holds exactly,
// and every request beyond it gets an answer.
class HeadBoundTest : public ServeTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(HeadBoundTest, AnsweredWithinAndBeyondTheBound) {
    ServerProcess server(Catalogue());
    const auto response = SendRaw(server.Port(), GetParam().request);
    EXPECT_EQ(response.status, GetParam().status) << GetParam().request.size() << " bytes";
    EXPECT_EQ(Get(server.Port(), "/barcode?param=7899567248924").status, 200);
}

// 16384 and 16385 bytes stand on either side of the size bound. 101 fields come to only 1042
// bytes, so that refusal can only be due to their number.
INSTANTIATE_TEST_SUITE_P(
    Sizes, HeadBoundTest,
    testing::Values(StatusCase{RequestOfSize(16048), 200}, StatusCase{RequestOfSize(16196), 200},
                    StatusCase{RequestOfSize(16384), 200}, StatusCase{RequestOfSize(16385), 431},
                    StatusCase{RequestOfSize(30000), 431}, StatusCase{RequestOfSize(16100, true), 404},
                    StatusCase{RequestOfSize(16385, true), 414}, StatusCase{RequestOfSize(30000, true), 414},
                    StatusCase{RequestWithFields(100, 16000), 200}, StatusCase{RequestWithFields(100, 1000), 200},
                    StatusCase{RequestWithFields(101, 1100), 431}, StatusCase{RequestWithFields(1000, 15000), 431}));

TEST_F(ServeTest, HeadGivesTheHeadersWithoutABody) {
    ServerProcess server(Catalogue());
    Connection connection(server.Port());
    // Both requests go out together, so any body bytes sent after the HEAD answer would come
    // before the second response and spoil its parsing.
    connection.Send(
        "HEAD /barcode?param=7899567248924 HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    // The reader has to be told that this answers a HEAD: the headers give a nonzero content
    // length, but no body follows to be read.
    const auto head = connection.Receive(std::chrono::seconds(5), /*head_request=*/true);
    EXPECT_EQ(head.status, 200);
    EXPECT_NE(head.headers.at("content-length"), "0");
    // The next response starts right after the head: no body was sent.
    EXPECT_EQ(Read(connection.Receive().body).descricao, "UM CENTAVO");
}

TEST_F(ServeTest, RequestLineThatIsNotHttpIsDroppedAndTheServerGoesOn) {
    ServerProcess server(Catalogue());
    Connection connection(server.Port());
    connection.Send("GARBAGE\r\n\r\n");
    // Only the closing is checked, not whether an answer came first.
    EXPECT_TRUE(connection.ClosedWithin(5s));
    EXPECT_EQ(Get(server.Port(), "/barcode?param=1").status, 200);
}

TEST_F(ServeTest, SilentAndSlowClientsAreClosedAndHoldNobodyUp) {
    ServerProcess server(Catalogue(), {"--idle-timeout", "1", "--threads", "2"});
    // More silent clients than threads, and one that sends half a request.
    std::vector<std::unique_ptr<Connection>> silent;
    // Eight open connections against two threads: if a silent client held a thread, none would be
    // left for the lookup below.
    for (int i = 0; i < 8; ++i) silent.push_back(std::make_unique<Connection>(server.Port()));
    silent.back()->Send("GET /barcode?par");
    EXPECT_EQ(Get(server.Port(), "/barcode?param=7899567248924").status, 200);
    // The last connection stopped in the middle of its request line, so the timeout has to cover a
    // partial request as well as an untouched connection.
    for (auto& connection : silent) EXPECT_TRUE(connection->ClosedWithin(5s));
}

TEST_F(ServeTest, IdleKeepAliveConnectionIsClosed) {
    ServerProcess server(Catalogue(), {"--idle-timeout", "1"});
    Connection connection(server.Port());
    connection.Send("GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(connection.Receive().status, 200);
    // The timeout also runs while the server waits for a next request, after one has already been
    // answered.
    EXPECT_TRUE(connection.ClosedWithin(5s));
}

TEST_F(ServeTest, LogsOneLinePerRequest) {
    ServerProcess server(Catalogue());
    Get(server.Port(), "/barcode?param=7899567248924");
    Get(server.Port(), "/barcode?param=x%0D%0Ay");
    // The answer can reach the client before its log line is written, so the log is read only once
    // the second request shows up in it.
    ASSERT_TRUE(server.Process().WaitForError("x%0D%0Ay"));
    const std::string log = server.Process().ErrorText();
    for (const std::string line : {"GET /barcode?param=7899567248924 200 ", "GET /barcode?param=x%0D%0Ay 404 "}) {
        // Searching with the line end in front proves that the entry starts a line of its own. The
        // encoded %0D%0A is logged as sent, so it cannot split the entry.
        const auto at = log.find("\n" + line);
        ASSERT_NE(at, std::string::npos) << log;
        const auto end = log.find('\n', at + 1);
        const std::string micros = log.substr(at + 1 + line.size(), end - at - 1 - line.size());
        // For "123us" the first character that is not a digit is at 3, which equals 5 - 2. The
        // size check rules out a bare "us" with no digits.
        EXPECT_TRUE(micros.size() > 2 && micros.ends_with("us") &&
                    micros.find_first_not_of("0123456789") == micros.size() - 2)
            << micros;
    }
}

struct LogCase {
    std::string request;
    std::string line;  // the start of its log line, after a line end
};

void PrintTo(const LogCase& c, std::ostream* os) { *os << c.line; }

class LogEscapeTest : public ServeTest, public testing::WithParamInterface<LogCase> {};

// What the client sent reaches the log as printable ASCII, escapes as \xHH.
TEST_P(LogEscapeTest, ClientBytesAreEscaped) {
    ServerProcess server(Catalogue());
    SendRaw(server.Port(), GetParam().request);
    // A marker request: once its line is in the log, the entry for the request before it is
    // expected to be there too.
    Get(server.Port(), "/barcode?param=end");
    ASSERT_TRUE(server.Process().WaitForError("GET /barcode?param=end 404 "));
    const std::string log = server.Process().ErrorText();
    EXPECT_NE(log.find("\n" + GetParam().line), std::string::npos) << log;
    // The length 3 is given because the set itself contains a NUL, which would otherwise end it
    // early.
    EXPECT_EQ(log.find_first_of(std::string("\x1b\r\0", 3)), std::string::npos);
}

// A backslash from the client is escaped as \x5C, so it cannot be confused with an escape the
// server wrote. In the NUL case the logged target ends before the NUL, so the escape byte behind
// it does not appear at all.
INSTANTIATE_TEST_SUITE_P(
    Requests, LogEscapeTest,
    testing::Values(LogCase{"GE\x1BT /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n", "GE\\x1BT /barcode?param=1 405 "},
                    LogCase{"G\rET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n", "G\\x0DET /barcode?param=1 405 "},
                    LogCase{"GET /barcode?param=a\\b\x1B[31m HTTP/1.1\r\nHost: x\r\n\r\n",
                            "GET /barcode?param=a\\x5Cb\\x1B[31m 404 "},
                    LogCase{"GET /barcode?param=1" + std::string(1, '\0') + "\x1B HTTP/1.1\r\nHost: x\r\n\r\n",
                            "GET /barcode?param=1 400 "}));

class StopSignalTest : public ServeTest, public testing::WithParamInterface<int> {};

// The client's end stays open until the test finishes, so the process can exit in time only if it
// does not wait for clients to leave.
TEST_P(StopSignalTest, StopsCleanly) {
    ServerProcess server(Catalogue());
    Connection idle(server.Port());  // an open keep-alive connection must not hold the stop up
    server.Process().Signal(GetParam());
    EXPECT_EQ(server.Process().Wait(5s), 0);
    EXPECT_NE(server.Process().ErrorText().find("prelume-server: stopped"), std::string::npos);
}

// SIGINT is what Ctrl-C sends and SIGTERM what kill sends by default; both must lead to the same
// orderly end with exit status 0.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, testing::Values(SIGINT, SIGTERM));

// The terminal's way: one request per connection. Requests that have
// arrived when the stop comes are answered before the process ends.
TEST_F(ServeTest, RequestsInFlightAreAnsweredOnAStop) {
    for (int round = 0; round < 3; ++round) {
        ServerProcess server(Catalogue(), {"--quiet"});
        std::vector<std::unique_ptr<Connection>> inFlight;
        for (int i = 0; i < 16; ++i) {
            inFlight.push_back(std::make_unique<Connection>(server.Port()));
            inFlight.back()->Send("GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        }
        // Sent right after the last request with no answer read yet, so the stop can meet requests
        // at different stages of handling.
        server.Process().Signal(SIGTERM);
        int answered = 0;
        // Adds 1 for each 200. A connection closed or reset without an answer adds nothing and
        // brings the count below 16.
        for (auto& connection : inFlight) answered += connection->Receive(5s).status == 200;
        EXPECT_EQ(answered, 16) << "round " << round << "\n" << server.Process().ErrorText();
        EXPECT_EQ(server.Process().Wait(10s), 0);
    }
}

TEST_F(ServeTest, BusyPortIsAOneLineError) {
    ServerProcess first(Catalogue());
    const auto second = RunServerCommand(
        {"serve", "--listen", "127.0.0.1:" + std::to_string(first.Port()), "--catalogue", Catalogue()});
    EXPECT_EQ(second.exitCode, 1);
    // Compared in full, so anything else on standard error, such as a second message, fails the
    // test.
    EXPECT_EQ(second.err, "prelume-server: 127.0.0.1:" + std::to_string(first.Port()) +
                              " is already in use (is another server running there?)\n");
}

TEST(ServeFirstStartTest, CreatesTheDemoCatalogueWhenThereIsNone) {
    TempDir dir;
    // Neither the file nor its two parent directories exist yet; the server has to create them
    // before it can serve the demo products.
    const std::string path = dir.File("sub/dir/catalogue.db");
    ServerProcess server(path);
    EXPECT_EQ(Read(Get(server.Port(), "/barcode?param=7899567248924").body).descricao, "ARROZ TIPO 1 5KG");
    EXPECT_GE(ReadCatalogue(path).size(), 40u);
}

TEST(ServeFirstStartTest, RefusesAFileThatIsNotACatalogue) {
    TempDir dir;
    WriteFile(dir.File("notes.txt"), "these are not prices\n");
    // Port 0 lets the system choose a free port, so a busy port cannot be what causes the exit
    // status of 1.
    const auto result = RunServerCommand({"serve", "--listen", "127.0.0.1:0", "--catalogue", dir.File("notes.txt")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("is not a Prelume catalogue"), std::string::npos) << result.err;
    // The refusal must also leave the user's file as it was, not turn it into a database.
    EXPECT_EQ(ReadFile(dir.File("notes.txt")), "these are not prices\n");
}

}  // namespace
