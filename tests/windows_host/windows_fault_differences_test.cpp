// Where prelume-query.exe under Wine ends a broken reply differently from
// the Linux build, as docs/windows.md says: WinHTTP hands over a head cut
// short by the close as a whole head without a body, and a chunked body cut
// short as a whole body. Neither hangs; the display shows what was read.
#include "lookup/price_query.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace prelume::test;
using namespace std::chrono_literals;

std::string Query(HttpTestServer& server) {
    RecordingWindow window(HttpTestServer::Address(), server.PortText(), "789");
    prelume::QuerySettings settings;
    settings.timeout = 5000ms;
    settings.decimalSeparator = ",";
    prelume::ConsultarPreco(window, settings);
    return window.display;
}

TEST(WindowsFaultDifferences, AHeadCutShortByTheCloseIsAnEmptyPage) {
    HttpTestServer server;
    server.Enqueue(Raw("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Le", ReplyEnding::Close));
    EXPECT_EQ(Query(server), "O produto 789 não foi encontrado!");
}

TEST(WindowsFaultDifferences, AChunkedBodyCutShortIsReadAsFarAsItCame) {
    HttpTestServer server;
    server.Enqueue(Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nPreco1: 5\r\n", ReplyEnding::Close));
    EXPECT_EQ(Query(server), "\r\n\r\n: R$ 5\r\n: R$ ");
}

}  // namespace
