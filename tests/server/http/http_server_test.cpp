// The HTTP server inside the test's process, over a real SQLite catalogue
// into which faults are injected: a failure in one request costs that request
// (status 500), never the server.
#include "server/http/http_server.h"
#include "server/pages/price_service.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <stdexcept>

namespace {

using namespace prelume::server;
using namespace prelume::test;

// The real catalogue, except that looking up "FAULT" runs `fault`.
class FaultyCatalogue : public Catalogue {
public:
    FaultyCatalogue(const std::string& path, std::function<void()> fault)
        : real_(path, SqliteCatalogue::Open::kExisting), fault_(std::move(fault)) {}
    std::optional<Product> Find(std::string_view barcode, std::string_view store) override {
        if (barcode == "FAULT") fault_();
        return real_.Find(barcode, store);
    }
    void ForEach(const std::function<void(const Product&)>& visit) override { real_.ForEach(visit); }
    std::size_t Count() override { return real_.Count(); }
    void Load(LoadMode mode, const LoadRecord& record, const std::function<void(const Put& put)>& fill) override {
        real_.Load(mode, record, fill);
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

struct FaultCase {
    const char* name;
    std::function<void()> fault;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RequestFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(RequestFaultTest, AnsweredWith500AndTheServerGoesOn) {
    TempDir dir;
    WriteCatalogue(dir.File("c.db"), {{"1", "UM CENTAVO", "Varejo", 1, "Atacado", 0}});
    FaultyCatalogue catalogue(dir.File("c.db"), GetParam().fault);
    const PriceService service(catalogue, ',');
    int port = 0;
    HttpOptions options;
    options.threads = 2;
    options.accessLog = false;
    const HttpServer server(service, prelume::UniqueFd(ListenOnLoopback(port)), options);

    Connection connection(port);
    connection.Send("GET /barcode?param=FAULT HTTP/1.1\r\nHost: x\r\n\r\n");
    const HttpResponse failed = connection.Receive();
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.headers.at("connection"), "close");
    EXPECT_TRUE(connection.ClosedWithin(std::chrono::seconds(2)));
    EXPECT_EQ(Get(port, "/barcode?param=1").status, 200);
}

INSTANTIATE_TEST_SUITE_P(Faults, RequestFaultTest,
                         testing::Values(FaultCase{"bad_alloc", [] { throw std::bad_alloc(); }},
                                         FaultCase{"runtime_error", [] { throw std::runtime_error("disk on fire"); }},
                                         FaultCase{"not_an_exception_class", [] { throw 42; }}),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
