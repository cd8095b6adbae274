// What the server answers to one request, apart from the HTTP library: the
// status, the body and what the transport needs to send them.
#pragma once

#include <string>

namespace prelume::server {

struct Answer {
    int status = 200;
    std::string body;
    bool allowHeader = false;  // 405: say which methods the path takes
    std::string error = {};    // 500: why, for the server's log
    const char* contentType = "text/html; charset=utf-8";
    // No true answer can be given to a price request (the catalogue cannot be
    // reached, a fault): the connection is closed without a response. The
    // terminal reads a page of any status, and one without a price as "not
    // found"; a closed connection is what it shows as "Erro ao consultar!".
    bool closeUnanswered = false;
};

}  // namespace prelume::server
