// How the code reaches the price server, observed at the server, and the
// request URLs that fail before anything is sent.
#include "lookup/request_url.h"
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace prelume;
using namespace prelume::test;

struct CodeCase {
    std::string code;
    std::string target;
};

class CodeOnTheWire : public testing::TestWithParam<CodeCase> {};

// No reply is queued and the display is not checked: the test looks only at what arrived.
// Comparing the request line too shows that the method is GET and that the target has nothing
// before or after it.
TEST_P(CodeOnTheWire, ReachesTheServerExactly) {
    HttpTestServer server;
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), GetParam().code);
    ConsultarPreco(window);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, GetParam().target);
    EXPECT_EQ(server.Requests()[0].requestLine, "GET " + GetParam().target + " HTTP/1.1");
}

// Blanks are dropped only at the end of the whole URL, and what follows '#' is not sent. In "12
// #34 5" the URL ends in "5", so the blank before '#' is not at its end: it is kept and encoded,
// and "12%20" is sent. Characters outside ASCII go out as their UTF-8 bytes, so "ã" becomes
// %C3%A3.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodeOnTheWire,
    testing::Values(CodeCase{"7899567248924", "/barcode?param=7899567248924"},
                    CodeCase{"12 34", "/barcode?param=12%2034"}, CodeCase{"Pão", "/barcode?param=P%C3%A3o"},
                    CodeCase{"789 ", "/barcode?param=789"}, CodeCase{"12#34", "/barcode?param=12"},
                    CodeCase{"1&x=2", "/barcode?param=1&x=2"},
                    CodeCase{"789\t\n\f\r ", "/barcode?param=789"},  // every URL-ending blank at the end
                    CodeCase{" \t12", "/barcode?param=%20%0912"},    // at the start they are encoded
                    CodeCase{"1\x0b", "/barcode?param=1%0B"},        // VT does not end the URL
                    CodeCase{"a\"b'c<d>e%f", "/barcode?param=a%22b%27c%3Cd%3Ee%25f"},
                    CodeCase{"x=y=z", "/barcode?param=x=y=z"},  // only the first '=' splits
                    CodeCase{"a&&b", "/barcode?param=a&&b"}, CodeCase{"&", "/barcode?param=&"},
                    CodeCase{"12 #34 5", "/barcode?param=12%20"},
                    CodeCase{"%41b c", "/barcode?param=%41b%20c"},  // holds an escape: passed on, blanks still escaped
                    CodeCase{"%c3%a3", "/barcode?param=%c3%a3"},    // escapes keep their letter case
                    CodeCase{"%4", "/barcode?param=%254"},          // not an escape: encoded
                    CodeCase{"1&q=%41%20", "/barcode?param=1&q=%41%20"},
                    CodeCase{"1&q=a b", "/barcode?param=1&q=a%20b"}, CodeCase{"€", "/barcode?param=%E2%82%AC"}));

// Each case has one bad part. A port must be all digits from 1 to 65535, so "80a", "0" and "65536"
// fail; " " is not an empty field and therefore fails here and not in the field check. Escapes in
// the code must decode to valid UTF-8: "%C3" is a lead byte with nothing after it.
struct BadUrlCase {
    std::string address, port, code;
};

class FailsBeforeSending : public testing::TestWithParam<BadUrlCase> {};

// In the cases with "*" a server is listening on the port, so a connection count of 0 shows that
// the URL was refused before any attempt to connect.
TEST_P(FailsBeforeSending, ShowsTheErrorAndSendsNothing) {
    HttpTestServer server;
    const auto& c = GetParam();
    RecordingWindow window(c.address, c.port == "*" ? server.PortText() : c.port, c.code);
    ConsultarPreco(window);
    EXPECT_EQ(window.display, "Erro ao consultar!");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// "*" stands for the running server's port.
INSTANTIATE_TEST_SUITE_P(Cases, FailsBeforeSending,
                         testing::Values(BadUrlCase{"127.0.0.1", "abc", "1"}, BadUrlCase{"127.0.0.1", "80a", "1"},
                                         BadUrlCase{"127.0.0.1", "-80", "1"}, BadUrlCase{"127.0.0.1", "0", "1"},
                                         BadUrlCase{"127.0.0.1", "65536", "1"}, BadUrlCase{"127.0.0.1", " ", "1"},
                                         BadUrlCase{"/", "*", "1"}, BadUrlCase{"127.0.0.1", "*", "%FF"},
                                         BadUrlCase{"127.0.0.1", "*", "%C3"}, BadUrlCase{"127.0.0.1", "*", "a%C3%28"},
                                         BadUrlCase{"127.0.0.1", "*", "%ED%A0%80"},  // a surrogate
                                         BadUrlCase{"127.0.0.1", "*", "%C0%AF"},     // an overlong form
                                         BadUrlCase{"127.0.0.1", "*", "1&x=%E3"}));

// The port goes through a number, which removes the leading zero of "08080" both in the port field
// and in the rebuilt URL; the blank inside the code is encoded in the same pass.
TEST(ReadRequestUrl, KeepsHostPortAndTarget) {
    const WireUrl wire = ReadRequestUrl(ComposeRequestUrl("localhost", "08080", "7 8"));
    EXPECT_EQ(wire.host, "localhost");
    EXPECT_EQ(wire.port, 8080u);
    EXPECT_EQ(wire.target, "/barcode?param=7%208");
    EXPECT_EQ(wire.url, "http://localhost:8080/barcode?param=7%208");
}

}  // namespace
