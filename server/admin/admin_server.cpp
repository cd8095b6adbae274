/*
 * Connects libmicrohttpd's C callbacks to AdminSite: an HTTP request becomes an AdminRequest, and
 * the AdminReply that Handle gives back becomes the response. The library calls OnRequest several
 * times for a request, first with the headers, then with pieces of the body, and at last with none
 * left; an AdminExchange kept in the library's context pointer carries the state between those
 * calls. Body pieces go through the post processor to OnField, which fills the form fields and the
 * file within limits. OnCompleted frees the exchange. Connections run on their own threads, so
 * AdminSite does its own locking.
 */
#include "server/admin/admin_server.h"

#include "server/base/error.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

namespace prelume::server {

namespace {

constexpr const char* kFileField = "arquivo";
constexpr std::size_t kMaxFieldBytes = 4096;
constexpr std::size_t kMaxFields = 16;

// One request's state between calls of OnRequest. It lives on the heap and must not move, since
// the post processor keeps a pointer to it for OnField.
struct AdminExchange {
    AdminRequest request;
    // Null for a request whose body is not read; its pieces are then counted and dropped.
    MHD_PostProcessor* post = nullptr;
    std::size_t bodyBytes = 0;
    bool tooLarge = false;
    std::size_t maxUpload = 0;
    ~AdminExchange() {
        if (post) MHD_destroy_post_processor(post);
    }
};

// The address without its port, or "?" if the library gives none or it is neither IPv4 nor IPv6.
// The site throttles logins by this text, so all "?" clients count as one.
std::string ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    char text[INET6_ADDRSTRLEN] = "?";
    if (info && info->client_addr) {
        const sockaddr* address = info->client_addr;
        if (address->sa_family == AF_INET) {
            ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
        } else if (address->sa_family == AF_INET6) {
            ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

// A long value comes in several calls, in order, so pieces are appended and the offset is ignored.
// What goes over a limit is dropped with MHD_YES, so that parsing goes on and the request still
// gets a proper answer.
MHD_Result OnField(void* cls, MHD_ValueKind, const char* key, const char* filename, const char*, const char*,
                   const char* data, uint64_t, size_t size) {
    auto& exchange = *static_cast<AdminExchange*>(cls);
    AdminRequest& request = exchange.request;
    if (std::strcmp(key, kFileField) == 0) {
        if (request.path != "/importar") return MHD_YES;  // only the upload form takes a file
        if (filename) request.fileName = filename;
        if (request.file.size() + size > exchange.maxUpload) {
            request.fileTooLarge = true;
            return MHD_YES;
        }
        request.file.append(data, size);
        return MHD_YES;
    }
    // Past 16 fields a new name is ignored, but one already held can still receive its next
    // pieces.
    if (request.form.size() >= kMaxFields && !request.form.count(key)) return MHD_YES;
    std::string& value = request.form[key];
    if (value.size() + size <= kMaxFieldBytes) value.append(data, size);
    return MHD_YES;
}

MHD_Result OnQueryValue(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& query = *static_cast<std::map<std::string, std::string>*>(cls);
    // emplace keeps the first value of a repeated name; a name without "=" has a null value and is
    // stored as empty.
    if (key) query.emplace(key, value ? value : "");
    return MHD_YES;
}

MHD_Result Send(MHD_Connection* connection, const AdminReply& reply, bool head) {
    // The library must copy the body: it sends after OnRequest has returned, when the reply is
    // gone.
    MHD_Response* response = MHD_create_response_from_buffer(
        head ? 0 : reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    // No script at all, nothing from elsewhere, no framing by another site.
    MHD_add_response_header(response, "Content-Security-Policy",
                            "default-src 'none'; style-src 'self'; img-src 'self' data:; form-action 'self'; "
                            "frame-ancestors 'none'; base-uri 'none'");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    if (!reply.location.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, reply.location.c_str());
    if (!reply.contentDisposition.empty())
        MHD_add_response_header(response, "Content-Disposition", reply.contentDisposition.c_str());
    for (const std::string& cookie : reply.cookies)
        MHD_add_response_header(response, MHD_HTTP_HEADER_SET_COOKIE, cookie.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    // Gives up this function's reference only; a queued response is kept by the library until it
    // is sent.
    MHD_destroy_response(response);
    return queued;
}

// noexcept because the caller is C code, which an exception must not cross: what the try block
// throws becomes a 500 page.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char* uploadData, std::size_t* uploadSize, void** context) noexcept {
    const auto& server = *static_cast<const AdminServer*>(cls);
    auto* exchange = static_cast<AdminExchange*>(*context);
    try {
        if (!exchange) {
            auto fresh = std::make_unique<AdminExchange>();
            fresh->maxUpload = server.MaxUploadBytes();
            fresh->request.method = method;
            fresh->request.path = url ? url : "/";
            const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kSessionCookie);
            // Without a session a body is dropped as it arrives: no one may make the server hold an upload.
            if (fresh->request.method == "POST" && server.Site().TakesBody(fresh->request.path, cookie ? cookie : "")) {
                // Also null when the body's encoding is not one the library parses as a form; the
                // request then reaches the site with no fields.
                fresh->post = MHD_create_post_processor(connection, 64 * 1024, OnField, fresh.get());
            }
            *context = fresh.release();
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            exchange->bodyBytes += *uploadSize;
            // The raw body may exceed the file limit by 64 KiB, which leaves room for the
            // multipart boundaries and other fields. With the default of 64 MiB that is 67108864 +
            // 65536 = 67174400 bytes.
            if (exchange->bodyBytes > exchange->maxUpload + 64 * 1024) {
                exchange->request.fileTooLarge = true;
            } else if (exchange->post) {
                MHD_post_process(exchange->post, uploadData, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        // No bytes left: the body is complete, or there was none, and the request can be answered.
        AdminRequest& request = exchange->request;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, OnQueryValue, &request.query);
        if (const char* cookie = MHD_lookup_connection_value(connection, MHD_COOKIE_KIND, kSessionCookie))
            request.sessionToken = cookie;
        request.client = ClientAddress(connection);
        const AdminReply reply = server.Site().Handle(request);
        return Send(connection, reply, request.method == "HEAD");
    } catch (...) {
        AdminReply failure;
        failure.status = 500;
        failure.body = "<!doctype html><title>Erro</title><p>Erro interno; nada foi alterado.</p>";
        try {
            return Send(connection, failure, false);
        } catch (...) {
            return MHD_NO;
        }
    }
}

// Runs for aborted requests too, so a half-received upload is freed here. Deleting null is
// harmless if no exchange was made.
void OnCompleted(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) noexcept {
    delete static_cast<AdminExchange*>(*context);
    *context = nullptr;
}

}  // namespace

bool AdminTlsSupported() { return MHD_is_feature_supported(MHD_FEATURE_TLS) == MHD_YES; }

AdminServer::AdminServer(AdminSite& site, UniqueFd listenFd, const AdminServerOptions& options)
    : site_(site), maxUploadBytes_(options.maxUploadBytes), options_(options), listenFd_(std::move(listenFd)) {
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_POLL;
    if (options_.tls) {
        if (!AdminTlsSupported())
            throw ListenError("this libmicrohttpd cannot speak TLS; the admin page needs it for HTTPS");
        flags |= MHD_USE_TLS;
    }
    // Passed as an array because the TLS entries are optional; MHD_OPTION_END must close it.
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, listenFd_.Get(), nullptr},  // the library closes it at the stop
        {MHD_OPTION_CONNECTION_LIMIT, options_.maxConnections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.perAddressLimit, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, options_.timeoutSeconds, nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), nullptr},
    };
    if (options_.tls) {
        // Points into options_, not the caller's options, which may be gone while the daemon still
        // runs.
        items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(options_.tls->certificate.c_str())});
        items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(options_.tls->key.c_str())});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    daemon_ =
        MHD_start_daemon(flags, 0, nullptr, nullptr, &OnRequest, this, MHD_OPTION_ARRAY, items.data(), MHD_OPTION_END);
    // The descriptor is given up only after a successful start; until then it belongs to
    // listenFd_.
    if (daemon_) {
        (void)listenFd_.Release();
    } else {
        throw ListenError(options_.tls ? "cannot start the admin page (is the certificate and key pair valid PEM?)"
                                       : "cannot start the admin page");
    }
}

// Waits for the connection threads to end, so no callback uses site_ or options_ afterwards. The
// site must therefore outlive this object.
AdminServer::~AdminServer() { MHD_stop_daemon(daemon_); }

}  // namespace prelume::server
