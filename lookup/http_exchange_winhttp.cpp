// The exchange over WinHTTP, in its synchronous form on a thread of its own.
// WinHTTP follows no redirection here (the client does, as on Linux) and
// decodes no content coding (response_text does); its time-outs bound each
// wait, and the caller stops waiting for a worker that has not moved within
// its bound.
#include "lookup/http_exchange.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/percent.h"
#include "lookup/large_text.h"
#include "lookup/query_failure.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace prelume {

namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kUserAgent[] = L"Prelume/0.1";
constexpr DWORD kReceivePiece = 256 * 1024;

// The one owner of a WinHTTP handle.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() { Reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    // Gives up a handle that was closed elsewhere.
    void Release() { handle_ = nullptr; }
    void Reset() {
        if (handle_ != nullptr) WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HINTERNET handle_ = nullptr;
};

[[noreturn]] void Fail(const char* step) {
    throw QueryFailure(std::string(step) + " failed (WinHTTP error " + std::to_string(GetLastError()) + ")");
}

std::wstring Widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Header text as WinHTTP gives it (each received byte one UTF-16 unit for
// ISO-8859-1 text) back to bytes; anything wider as UTF-8.
std::string Narrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t unit : text) {
        if (unit < 0x100) {
            out += static_cast<char>(unit);
        } else {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return out;
}

struct Target {
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string pathAndQuery;
};

// "http://host:port/target" as ReadRequestUrl and ResolveLocation give it.
Target SplitUrl(std::string_view url) {
    Target target;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) throw QueryFailure("unusable URL");
    const std::string scheme = LowerAscii(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") throw QueryFailure("unsupported scheme");
    target.secure = scheme == "https";
    url.remove_prefix(schemeEnd + 3);
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
    std::string_view authority = url.substr(0, authorityEnd);
    target.pathAndQuery = std::string(url.substr(authorityEnd));
    if (const std::size_t hash = target.pathAndQuery.find('#'); hash != std::string::npos) {
        target.pathAndQuery.erase(hash);
    }
    if (target.pathAndQuery.empty() || target.pathAndQuery.front() != '/') target.pathAndQuery.insert(0, "/");
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    unsigned port = target.secure ? 443 : 80;
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        if (!digits.empty()) {
            const std::optional<unsigned> number = digits.size() <= 5 ? ParseDigits<unsigned>(digits) : std::nullopt;
            if (!number || *number == 0 || *number > 65535) throw QueryFailure("unusable port");
            port = *number;
        }
        authority = authority.substr(0, colon);
    }
    if (authority.size() >= 2 && authority.front() == '[' && authority.back() == ']') {
        authority = authority.substr(1, authority.size() - 2);
    }
    if (authority.empty()) throw QueryFailure("no host");
    target.host = std::string(authority);
    target.port = static_cast<INTERNET_PORT>(port);
    return target;
}

// What one exchange's worker thread and the waiting caller share. The
// caller gives up on a worker that has not moved within its bound and
// leaves it: WinHTTP cannot be interrupted safely in the middle of a call
// (closing a handle under a blocked call crashes Wine's WinHTTP), so the
// worker ends on its own, by WinHTTP's time-outs or the server's close,
// owning its handles and this state to the end.
struct Exchange {
    enum class Phase { kConnecting, kWaitingForHead, kReceiving, kDone };

    std::mutex mutex;
    std::condition_variable changed;
    Phase phase = Phase::kConnecting;
    Clock::time_point lastMove = Clock::now();
    HttpResponse response;
    std::exception_ptr failure;
    // The caller's consumer of the body; reached only under the mutex, and
    // never once the caller has left (`abandoned`): it lives on the caller's side.
    BodyConsumer* consumer = nullptr;
    bool abandoned = false;

    void Move(Phase next) {
        {
            std::lock_guard lock(mutex);
            phase = next;
            lastMove = Clock::now();
        }
        changed.notify_one();
    }
};

void SetOption(HINTERNET handle, DWORD option, DWORD value) {
    if (!WinHttpSetOption(handle, option, &value, sizeof value)) Fail("WinHttpSetOption");
}

std::vector<std::pair<std::string, std::string>> ReadHeaders(HINTERNET request) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) Fail("WinHttpQueryHeaders");
    std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        Fail("WinHttpQueryHeaders");
    }
    raw.resize(size / sizeof(wchar_t));
    const std::string head = Narrow(raw);
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t start = head.find('\n');  // after the status line
    while (start != std::string::npos && start + 1 < head.size()) {
        const std::size_t end = head.find('\n', start + 1);
        const std::string_view line =
            std::string_view(head).substr(start + 1, (end == std::string::npos ? head.size() : end) - start - 1);
        if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            headers.emplace_back(std::string(line.substr(0, colon)), std::string(Trim(line.substr(colon + 1))));
        }
        start = end;
    }
    return headers;
}

// RFC 3986 5.2.4: "." and ".." segments taken out of a path.
std::string RemoveDotSegments(std::string_view path) {
    std::string out;
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./")) {
            path.remove_prefix(2);
        } else if (path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? std::string_view("/") : path.substr(3);
            const std::size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const std::size_t next = path.find('/', 1);
            const std::size_t length = next == std::string_view::npos ? path.size() : next;
            out.append(path.substr(0, length));
            path.remove_prefix(length);
        }
    }
    return out;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of a reference ("http" of "http://..."), empty when it has none.
std::string_view SchemeOf(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAsciiLetter(reference.front())) return {};
    for (const char c : reference.substr(0, colon)) {
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return reference.substr(0, colon);
}

}  // namespace

// The WinHTTP session of one client.
// A session that shows WinHTTP can be set up; each exchange opens its own,
// which a worker left behind keeps to its end.
struct HttpTransport {
    explicit HttpTransport(HINTERNET handle) : session(handle) {}
    InternetHandle session;
};

HttpClient::HttpClient()
    // The system's proxy settings (netsh winhttp), as the Linux build follows
    // the environment's.
    : transport_(std::make_unique<HttpTransport>(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0))) {
    if (!transport_->session) throw ClientSetupFailure("cannot set up the HTTP client");
}

HttpClient::~HttpClient() = default;

namespace {

// Hands a piece of the body to the caller's consumer, unless the caller has
// given up on the exchange; the first piece decides whether the consumer
// takes the body. Returns whether the consumer took the piece.
bool OfferPiece(Exchange& exchange, bool& started, std::string_view piece) {
    std::lock_guard lock(exchange.mutex);
    if (exchange.abandoned) throw QueryFailure("time-out waiting for the server");
    if (!started) {
        started = true;
        const bool takes = exchange.consumer != nullptr && !RedirectionTarget(exchange.response) &&
                           exchange.consumer->TakesBody(exchange.response);
        if (!takes) exchange.consumer = nullptr;
    }
    if (exchange.consumer == nullptr) return false;
    exchange.consumer->Piece(piece);
    return true;
}

// One request and its response, on the worker thread, in its own session.
void RunExchange(Exchange& exchange, const Target& target, std::chrono::milliseconds timeout) {
    const InternetHandle session(
        WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) Fail("WinHttpOpen");
    const InternetHandle connection(WinHttpConnect(session.Get(), Widen(target.host).c_str(), target.port, 0));
    if (!connection) Fail("WinHttpConnect");
    // The target goes out exactly as the URL holds it, escaped already.
    const DWORD flags =
        WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY | (target.secure ? WINHTTP_FLAG_SECURE : 0);
    InternetHandle request(WinHttpOpenRequest(connection.Get(), L"GET", Widen(target.pathAndQuery).c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request) Fail("WinHttpOpenRequest");
    SetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER);
    SetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS);
    const int bound = static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    if (!WinHttpSetTimeouts(request.Get(), bound, bound, bound, bound)) Fail("WinHttpSetTimeouts");
    // The wait for the response head is a time-out of its own.
    SetOption(request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(bound));

    if (!WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        Fail("WinHttpSendRequest");
    }
    exchange.Move(Exchange::Phase::kWaitingForHead);
    if (!WinHttpReceiveResponse(request.Get(), nullptr)) Fail("WinHttpReceiveResponse");
    exchange.Move(Exchange::Phase::kReceiving);

    HttpResponse& response = exchange.response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        Fail("WinHttpQueryHeaders");
    }
    response.status = static_cast<long>(status);
    response.headers = ReadHeaders(request.Get());

    // A body of announced length is received into room of that size; room
    // that cannot be given is left to growth by doubling.
    std::optional<std::uint64_t> announced;
    if (const std::optional<std::string> length = response.Header("Content-Length")) {
        announced = ParseDigits<std::uint64_t>(*length);
    }
    std::uint64_t received = 0;
    bool started = false;
    try {
        std::string piece(kReceivePiece, '\0');
        for (;;) {
            // Only what has arrived is read: a read of more waits for the
            // rest, and a page that drips in would seem to stall.
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request.Get(), &available)) Fail("WinHttpQueryDataAvailable");
            if (available == 0) break;
            DWORD read = 0;
            if (!WinHttpReadData(request.Get(), piece.data(), std::min(available, kReceivePiece), &read)) {
                Fail("WinHttpReadData");
            }
            if (read == 0) break;
            exchange.Move(Exchange::Phase::kReceiving);
            received += read;
            const std::string_view bytes(piece.data(), read);
            if (OfferPiece(exchange, started, bytes)) continue;
            if (response.body.empty() && announced && *announced > 0 && *announced <= SIZE_MAX) {
                try {
                    ReserveLargeText(response.body, static_cast<std::size_t>(*announced));
                } catch (const std::bad_alloc&) {
                }
            }
            AppendToLargeText(response.body, bytes);
        }
    } catch (const std::bad_alloc&) {
        throw QueryFailure("the reply does not fit in memory");
    }
    // WinHTTP ends a body cut short by a closed connection as if it were whole.
    if (announced && received < *announced) throw QueryFailure("the reply was cut short");
}

}  // namespace

HttpResponse HttpClient::Fetch(const std::string& url, std::chrono::milliseconds timeout, BodyConsumer* consumer) {
    const Target target = SplitUrl(url);
    auto exchange = std::make_shared<Exchange>();
    exchange->consumer = consumer;
    std::thread worker([exchange, target, timeout] {
        try {
            RunExchange(*exchange, target, timeout);
        } catch (...) {
            std::lock_guard lock(exchange->mutex);
            exchange->failure = std::current_exception();
        }
        exchange->Move(Exchange::Phase::kDone);
    });
    // The bounds of the Linux build where WinHTTP has them (resolving and
    // connecting each within the time-out, each gap in the body), and one
    // bound for the whole head: WinHTTP reports no byte of it before the end.
    std::unique_lock lock(exchange->mutex);
    for (;;) {
        if (exchange->phase == Exchange::Phase::kDone) break;
        const auto bound = exchange->phase == Exchange::Phase::kConnecting ? 2 * timeout : timeout;
        const Clock::time_point deadline = exchange->lastMove + bound;
        if (Clock::now() >= deadline) {
            exchange->abandoned = true;  // the worker no longer reaches the consumer
            lock.unlock();
            worker.detach();
            throw QueryFailure("time-out waiting for the server");
        }
        exchange->changed.wait_until(lock, deadline);
    }
    lock.unlock();
    worker.join();
    if (exchange->failure) std::rethrow_exception(exchange->failure);
    return std::move(exchange->response);
}

std::string ResolveLocation(const std::string& base, std::string_view location) {
    // Bytes that cannot stand in a URL are escaped first, as browsers do.
    std::string reference;
    for (const char c : location) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            AppendPercentEscape(reference, byte);
        } else {
            reference += c;
        }
    }
    // A reference that is only a fragment names the current URL.
    if (reference.starts_with('#')) return base;
    if (const std::size_t hash = reference.find('#'); hash != std::string::npos) reference.erase(hash);

    const std::size_t baseSchemeEnd = base.find("://");
    const std::string baseScheme = base.substr(0, baseSchemeEnd);
    const std::size_t baseAuthorityEnd = std::min(base.find_first_of("/?", baseSchemeEnd + 3), base.size());
    std::string_view basePath = std::string_view(base).substr(baseAuthorityEnd);
    basePath = basePath.substr(0, std::min(basePath.find('?'), basePath.size()));

    std::string scheme;
    std::string authority;
    std::string rest;  // path and query of the result
    const std::string_view referenceScheme = SchemeOf(reference);
    std::string_view tail = reference;
    if (!referenceScheme.empty()) {
        scheme = LowerAscii(referenceScheme);
        tail.remove_prefix(referenceScheme.size() + 1);
        if (!tail.starts_with("//")) throw QueryFailure("unusable Location");
    } else {
        scheme = baseScheme;
    }
    if (scheme != "http" && scheme != "https") throw QueryFailure("unusable Location");
    if (tail.starts_with("//")) {
        tail.remove_prefix(2);
        const std::size_t end = std::min(tail.find_first_of("/?"), tail.size());
        authority = std::string(tail.substr(0, end));
        tail.remove_prefix(end);
        const std::size_t query = std::min(tail.find('?'), tail.size());
        rest = RemoveDotSegments(tail.substr(0, query)) + std::string(tail.substr(query));
    } else {
        authority = base.substr(baseSchemeEnd + 3, baseAuthorityEnd - baseSchemeEnd - 3);
        const std::size_t query = std::min(tail.find('?'), tail.size());
        const std::string_view path = tail.substr(0, query);
        if (path.empty()) {
            rest = std::string(basePath) + std::string(tail.substr(query));
        } else if (path.front() == '/') {
            rest = RemoveDotSegments(path) + std::string(tail.substr(query));
        } else {
            const std::size_t lastSlash = basePath.rfind('/');
            const std::string merged =
                (lastSlash == std::string_view::npos ? std::string("/")
                                                     : std::string(basePath.substr(0, lastSlash + 1))) +
                std::string(path);
            rest = RemoveDotSegments(merged) + std::string(tail.substr(query));
        }
    }
    // The query sends no credentials, whatever a Location names.
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    if (authority.empty()) throw QueryFailure("unusable Location");
    if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
    return scheme + "://" + authority + rest;
}

}  // namespace prelume
