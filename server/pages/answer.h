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
};

}  // namespace prelume::server
