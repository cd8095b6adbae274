// The shop's page: what each address of the admin listener answers, apart
// from the HTTP library. Pages in Portuguese, HTML and CSS drawn here, charts
// as SVG, no script. No page and no action without a signed-in session; every
// form that changes something carries the session's form token.
#pragma once

#include "server/admin/sessions.h"
#include "server/catalogue/catalogue.h"
#include "server/catalogue/catalogue_address.h"
#include "server/pages/health.h"
#include "server/pages/price_service.h"
#include "server/stats/lookup_recorder.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace prelume::server {

inline constexpr const char* kSessionCookie = "prelume_sessao";

struct AdminRequest {
    std::string method;  // "GET", "POST", ...
    std::string path;    // decoded by the HTTP library
    std::map<std::string, std::string> query;
    std::map<std::string, std::string> form;  // a POST's fields, the file's excepted
    std::string fileName;                     // the file sent in the field "arquivo", and its bytes
    std::string file;
    bool fileTooLarge = false;
    std::string sessionToken;  // the session cookie's value
    std::string client;        // the client's address, without its port
};

struct AdminReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/html; charset=utf-8";
    std::string location = {};              // for 303
    std::vector<std::string> cookies = {};  // Set-Cookie values
    std::string contentDisposition = {};    // for a download
};

struct AdminSettings {
    std::string version;
    std::string terminalsAddress;  // where the terminals are served
    std::string store;             // "" for the chain's rows
    char decimalSeparator = ',';
    std::optional<std::chrono::seconds> maxAge;
    bool https = false;  // cookies get Secure
    std::time_t started = 0;
    std::size_t pageSize = 25;  // products a page of the catalogue's search
    SessionLimits sessions = {};
};

class AdminSite {
public:
    // `lookups` may be null (no statistics). `log` takes lines for the
    // server's log: failed logins (the address, never the password).
    // `stored` is the catalogue under the snapshot `catalogue`: its change
    // mark tells an upload's confirmation of a load in between.
    AdminSite(Catalogue& catalogue, Catalogue& stored, const PriceService& service, const Health& health,
              CatalogueAddress address, LookupRecorder* lookups, AdminSettings settings,
              std::function<void(const std::string&)> log);

    // Safe to call from several threads at once.
    AdminReply Handle(const AdminRequest& request);
    // Whether a POST to `path` with the session cookie `token` may send a
    // body worth reading: the login form's, or a signed-in session's.
    bool TakesBody(std::string_view path, std::string_view token);

    // Fixed now for tests; default the steady clock.
    std::function<AdminClock::time_point()> now = [] { return AdminClock::now(); };

private:
    AdminReply Route(const AdminRequest& request, Session* session, const std::string& token);
    AdminReply LoginForm(const AdminRequest& request, const std::string& message, int status);
    AdminReply Login(const AdminRequest& request);
    AdminReply Logout(const AdminRequest& request, const Session& session);
    AdminReply Home(const Session& session);
    AdminReply NotFoundCodes(const Session& session);
    AdminReply NotFoundCsv();
    AdminReply CatalogueSearch(const AdminRequest& request, const Session& session);
    AdminReply ImportForm(const Session& session, const std::string& message);
    AdminReply ImportUpload(const AdminRequest& request, Session& session);
    AdminReply ImportConfirm(Session& session);
    std::string Cookie(const std::string& token, bool end = false) const;
    std::string Page(const std::string& title, const std::string& current, const Session* session,
                     const std::string& content) const;

    Catalogue& catalogue_;
    Catalogue& stored_;
    const PriceService& service_;
    const Health& health_;
    CatalogueAddress address_;
    LookupRecorder* lookups_;
    AdminSettings settings_;
    std::function<void(const std::string&)> log_;
    std::mutex mutex_;  // sessions and throttle
    Sessions sessions_;
    LoginThrottle throttle_;
    std::mutex loadMutex_;  // one confirmed load at a time
};

// The style sheet of every page, served at /estilo.css.
const std::string& AdminStyleSheet();

}  // namespace prelume::server
