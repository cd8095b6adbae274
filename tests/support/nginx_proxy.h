// nginx as a reverse proxy in front of price servers, as a chain puts one in
// front of its servers: started in a folder of its own on a free loopback
// port, one process in the foreground, stopped when the test ends. It adds
// the client's address to X-Forwarded-For and keeps its connections to the
// servers open between requests.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/server_process.h"

#include <memory>
#include <string>
#include <vector>

namespace prelume::test {

class NginxProxy {
public:
    // Proxies every request to the servers on 127.0.0.1:`upstreamPorts` in
    // turn, connecting to them from the loopback address `source`. Ready when
    // constructed; throws when nginx is missing or does not start.
    NginxProxy(const std::vector<int>& upstreamPorts, const std::string& source);
    int Port() const { return port_; }
    ChildProcess& Process() { return *process_; }

private:
    TempDir dir_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace prelume::test
