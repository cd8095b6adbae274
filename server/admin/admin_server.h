// The shop's page on a listener of its own, never the terminals': a
// libmicrohttpd daemon with a thread per connection (few users, and an
// upload may take a while), bounded in connections, time and upload size,
// optionally over HTTPS (libmicrohttpd's TLS, through GnuTLS).
#pragma once

#include "common/unique_fd.h"
#include "server/admin/admin_site.h"

#include <cstddef>
#include <optional>
#include <string>

struct MHD_Daemon;

namespace prelume::server {

struct AdminTls {
    std::string certificate;  // PEM, the certificate (chain)
    std::string key;          // PEM, its private key
};

struct AdminServerOptions {
    std::optional<AdminTls> tls;
    std::size_t maxUploadBytes = 64u << 20;
    unsigned maxConnections = 64;
    unsigned perAddressLimit = 16;
    unsigned timeoutSeconds = 60;
};

class AdminServer {
public:
    // Serves `site` on the listening socket `listenFd` until destroyed. Throws ListenError.
    AdminServer(AdminSite& site, UniqueFd listenFd, const AdminServerOptions& options);
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    AdminSite& Site() const { return site_; }
    std::size_t MaxUploadBytes() const { return maxUploadBytes_; }

private:
    AdminSite& site_;
    std::size_t maxUploadBytes_;
    AdminServerOptions options_;  // the TLS texts stay alive while the daemon runs
    UniqueFd listenFd_;           // until the library takes it
    MHD_Daemon* daemon_ = nullptr;
};

// Whether this libmicrohttpd can speak TLS.
bool AdminTlsSupported();

}  // namespace prelume::server
