#include "tests/support/nginx_proxy.h"
#include "tests/support/free_port.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace prelume::test {

namespace {

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

NginxProxy::NginxProxy(const std::vector<int>& upstreamPorts, const std::string& source) : port_(FreeLoopbackPort()) {
    std::string servers;
    for (const int port : upstreamPorts) servers += "    server 127.0.0.1:" + std::to_string(port) + ";\n";
    const std::string& d = dir_.Path();
    WriteFile(dir_.File("nginx.conf"),
              "daemon off;\n"
              "master_process off;\n"
              "worker_rlimit_nofile 16384;\n"
              "pid " +
                  d +
                  "/nginx.pid;\n"
                  "error_log stderr warn;\n"
                  "events { worker_connections 8192; }\n"
                  "http {\n"
                  "  access_log off;\n"
                  "  client_body_temp_path " +
                  d +
                  "/body;\n"
                  "  proxy_temp_path " +
                  d +
                  "/proxy;\n"
                  "  fastcgi_temp_path " +
                  d +
                  "/fastcgi;\n"
                  "  uwsgi_temp_path " +
                  d +
                  "/uwsgi;\n"
                  "  scgi_temp_path " +
                  d +
                  "/scgi;\n"
                  "  keepalive_requests 1000000;\n"
                  "  upstream prices {\n" +
                  servers +
                  "    keepalive 2000;\n"
                  "    keepalive_requests 1000000;\n"
                  "  }\n"
                  "  server {\n"
                  "    listen 127.0.0.1:" +
                  std::to_string(port_) +
                  ";\n"
                  "    location / {\n"
                  "      proxy_pass http://prices;\n"
                  "      proxy_http_version 1.1;\n"
                  "      proxy_set_header Connection \"\";\n"
                  "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
                  "      proxy_bind " +
                  source +
                  ";\n"
                  "    }\n"
                  "  }\n"
                  "}\n");
    process_ = std::make_unique<ChildProcess>(
        "nginx", std::vector<std::string>{"-p", d, "-c", dir_.File("nginx.conf"), "-e", "stderr"});
    for (int i = 0; i < 200; ++i) {
        if (Accepts(port_)) return;
        if (!process_->Running()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("nginx did not start: " + process_->ErrorText());
}

}  // namespace prelume::test
