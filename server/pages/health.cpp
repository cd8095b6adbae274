#include "server/pages/health.h"

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/utf8.h"
#include "common/version.h"

namespace prelume::server {

namespace {

constexpr std::chrono::seconds kStateLifetime{1};

// A JSON string; bytes that are not UTF-8 (a file name can hold any) are
// written as U+FFFD, so the body stays valid JSON.
void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    while (!text.empty()) {
        const auto bad = FindInvalidUtf8(text);
        const std::string_view valid = text.substr(0, bad.value_or(text.size()));
        for (const char c : valid) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (byte < 0x20) {
                out += "\\u00";
                AppendHexByte(out, byte);
            } else {
                out += c;
            }
        }
        if (!bad) break;
        out += "\uFFFD";
        text.remove_prefix(*bad + 1);
    }
    out += '"';
}

std::string UtcTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

CatalogueState Health::State() const {
    const std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!readAt_ || now - *readAt_ >= kStateLifetime) {
        state_ = {catalogue_.Count(), catalogue_.LastLoad()};
        readAt_ = now;
    }
    return state_;
}

Answer Health::Page(std::time_t now) const { return HealthAnswer(State(), settings_, now); }

Answer HealthAnswer(const CatalogueState& state, const HealthSettings& settings, std::time_t now) {
    std::string problem;
    std::optional<std::int64_t> age;
    if (state.lastLoad) age = std::max<std::int64_t>(0, now - state.lastLoad->finishedAt);
    if (state.products == 0) {
        problem = "the catalogue is empty";
    } else if (settings.maxAge && !age) {
        problem = "no load of the catalogue is recorded";
    } else if (settings.maxAge && *age > settings.maxAge->count()) {
        problem = "the last load is older than " + std::to_string(settings.maxAge->count()) + " s";
    }
    std::string body = "{\"status\":";
    AppendJsonString(body, problem.empty() ? "ok" : "unhealthy");
    if (!problem.empty()) {
        body += ",\"problem\":";
        AppendJsonString(body, problem);
    }
    body += ",\"products\":" + std::to_string(state.products);
    body += ",\"last_load\":";
    if (state.lastLoad) {
        body += "{\"kind\":";
        AppendJsonString(body, state.lastLoad->kind);
        body += ",\"source\":";
        AppendJsonString(body, state.lastLoad->origin);
        body += ",\"time\":";
        AppendJsonString(body, UtcTime(state.lastLoad->finishedAt));
        body += ",\"age_seconds\":" + std::to_string(*age);
        body += ",\"rows\":" + std::to_string(state.lastLoad->rows);
        body += ",\"duration_ms\":" + std::to_string(state.lastLoad->durationMs) + "}";
    } else {
        body += "null";
    }
    if (settings.maxAge) body += ",\"max_age_seconds\":" + std::to_string(settings.maxAge->count());
    body += ",\"decimal_separator\":";
    AppendJsonString(body, std::string(1, settings.decimalSeparator));
    if (settings.store) {
        body += ",\"store\":";
        AppendJsonString(body, *settings.store);
    }
    body += ",\"version\":";
    AppendJsonString(body, kVersion);
    body += "}\n";
    Answer answer{problem.empty() ? 200 : 503, std::move(body)};
    answer.contentType = "application/json";
    return answer;
}

std::optional<std::chrono::seconds> ParseDuration(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    const char last = text.back();
    const std::int64_t suffixUnit = last == 's' ? 1 : last == 'm' ? 60 : last == 'h' ? 3600 : last == 'd' ? 86400 : 0;
    const std::int64_t unit = suffixUnit ? suffixUnit : 1;
    const std::string_view digits = std::string_view(text).substr(0, text.size() - (suffixUnit ? 1 : 0));
    const auto value = ParseDigits<std::int64_t>(digits);
    if (!value || *value == 0) return std::nullopt;
    return std::chrono::seconds(*value * unit);
}

}  // namespace prelume::server
