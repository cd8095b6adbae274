// The price service behind cpp-httplib: the alternative measured beside the
// server's libmicrohttpd front end. Set up for a fair run: no Nagle delay, a
// thread per wrk connection (the library serves one connection per thread),
// long keep-alive; time-outs stay the library's defaults (5 s).
#include "server/catalogue/sqlite_catalogue.h"
#include "server/pages/price_service.h"

#include <httplib.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace prelume::server;
    if (argc != 3) {
        std::fprintf(stderr, "usage: httplib_probe CATALOGUE PORT\n");
        return 2;
    }
    SqliteCatalogue catalogue(argv[1], SqliteCatalogue::Open::kExisting);
    const PriceService service(catalogue, ',');
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100000);
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.Get("/barcode", [&](const httplib::Request& request, httplib::Response& response) {
        const Answer answer = service.Respond("GET", request.target);
        response.status = answer.status;
        response.set_content(answer.body, "text/html; charset=utf-8");
    });
    std::fprintf(stderr, "listening\n");
    return server.listen("127.0.0.1", std::stoi(argv[2])) ? 0 : 1;
}
