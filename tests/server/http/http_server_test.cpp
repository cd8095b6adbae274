// The HTTP server inside the test's process, over a real SQLite catalogue
// into which faults are injected: a failure in one request costs that request,
// never the server. A price request that meets one is closed without an
// answer, which the terminal shows as its error (a page would read as "not
// found"); the log says so once per run of failures.
#include "server/http/http_server.h"
#include "server/pages/price_service.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"
#include "tests/support/terminal_query.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>

namespace {

using namespace prelume::server;
using namespace prelume::test;

// The real catalogue, except that a lookup runs `fault` while `faulting`.
class FaultyCatalogue : public Catalogue {
public:
    FaultyCatalogue(const std::string& path, std::function<void()> fault)
        : real_(path, SqliteCatalogue::Open::kExisting), fault_(std::move(fault)) {}
    std::optional<Product> Find(std::string_view barcode, std::string_view store) override {
        if (faulting) fault_();
        return real_.Find(barcode, store);
    }
    std::atomic<bool> faulting{false};
    void ForEach(const std::function<void(const Product&)>& visit) override { real_.ForEach(visit); }
    std::size_t Count() override { return real_.Count(); }
    prelume::server::LoadResult Load(LoadMode mode, const LoadRecord& record,
                                     const std::function<void(const Put& put)>& fill) override {
        return real_.Load(mode, record, fill);
    }
    prelume::server::LoadResult LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                                             const std::function<void(const Put& put)>& fill) override {
        return real_.LoadBarcodes(barcodes, record, fill);
    }
    std::optional<LoadRecord> LastLoad() override { return real_.LastLoad(); }
    std::uint64_t ChangeMark() override { return real_.ChangeMark(); }

private:
    SqliteCatalogue real_;
    std::function<void()> fault_;
};

// A listening socket on a free loopback port.
int ListenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Standard error (where the server logs) goes to a file while it lives.
class CapturedStandardError {
public:
    explicit CapturedStandardError(const std::string& path) : saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~CapturedStandardError() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

private:
    int saved_;
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

struct FaultCase {
    const char* name;
    std::function<void()> fault;
    const char* logged;  // what the log says of it
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RequestFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(RequestFaultTest, PriceRequestClosedUnansweredTheTerminalShowsItsErrorAndThePriceReturns) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), {{"1", "UM CENTAVO", "Varejo", 1, "Atacado", 0}});
    FaultyCatalogue catalogue(dir.File("c.db"), GetParam().fault);
    const PriceService service(catalogue, ',');
    int port = 0;
    HttpOptions options;
    options.threads = 2;
    options.accessLog = false;
    {
        const CapturedStandardError captured(dir.File("stderr"));
        const HttpServer server(service, prelume::UniqueFd(ListenOnLoopback(port)), options);

        catalogue.faulting = true;
        Connection connection(port);
        connection.Send("GET /barcode?param=1 HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(connection.Receive().status, 0);  // closed, no response
        for (int i = 0; i < 3; ++i) EXPECT_EQ(TerminalShows(port, "1"), "Erro ao consultar!");
        catalogue.faulting = false;
        EXPECT_EQ(TerminalShows(port, "1"), "UM CENTAVO\r\n\r\nVarejo: R$ 0,01\r\nAtacado: R$ 0,00");
        EXPECT_EQ(TerminalShows(port, "2"), "O produto 2 não foi encontrado!");
        catalogue.faulting = true;  // a second run of failures
        EXPECT_EQ(TerminalShows(port, "1"), "Erro ao consultar!");
        catalogue.faulting = false;
        EXPECT_EQ(Get(port, "/barcode?param=1").status, 200);
    }
    const std::string log = ReadFile(dir.File("stderr"));
    // Once when each run of failures starts and once when it ends, not once per request.
    EXPECT_EQ(Occurrences(log, "cannot answer a price request (" + std::string(GetParam().logged) + ")"), 2u) << log;
    EXPECT_EQ(Occurrences(log, "price requests are answered again"), 2u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RequestFaultTest,
    testing::Values(FaultCase{"bad_alloc", [] { throw std::bad_alloc(); }, "out of memory"},
                    FaultCase{"runtime_error", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
                    FaultCase{"catalogue_error", [] { throw CatalogueError("cannot read page 7"); },
                              "cannot read page 7"},
                    FaultCase{"not_an_exception_class", [] { throw 42; }, "a fault"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
