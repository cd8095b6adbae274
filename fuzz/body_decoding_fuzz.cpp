// Reply body to text: never a crash, never invalid UTF-8, and a failure is a
// failure (QueryFailure), never a partial text. Where the rules fix the
// result exactly it is compared: UTF-8 bodies come through byte for byte
// (without a leading byte-order mark) or fail when not valid; ISO 8859-1
// maps each byte to its code point; a body compressed here and inflated by
// the lookup reads exactly as the same body sent plain.
//
// Input: byte 0 picks the content coding and whether the body is compressed
// here first; the bytes up to the first LF are the Content-Type value; the
// rest is the body.
#include "fuzz/utf8_reference.h"
#include "lookup/http_exchange.h"
#include "lookup/query_failure.h"
#include "lookup/response_text.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::optional<std::string> Decode(std::string body, std::optional<std::string> contentType,
                                  std::optional<std::string> coding) {
    prelume::HttpResponse response;
    response.status = 200;
    if (contentType) response.headers.emplace_back("Content-Type", *contentType);
    if (coding) response.headers.emplace_back("Content-Encoding", *coding);
    response.body = std::move(body);
    try {
        return prelume::ResponseText(std::move(response));
    } catch (const prelume::QueryFailure&) {
        return std::nullopt;
    }
}

std::string Compress(std::string_view data, int windowBits) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

const char* const kContentTypes[] = {
    nullptr, "text/html", "text/html; charset=utf-8", "text/html; charset=ISO-8859-1", "text/html; charset=\"UTF-8\"",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned mode = data[0];
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Content-Type: one of a few fixed values, or the text up to the first LF.
    std::optional<std::string> contentType;
    const unsigned typePick = (mode >> 3) % 8;
    if (typePick < 5) {
        if (kContentTypes[typePick]) contentType = kContentTypes[typePick];
    } else {
        const std::size_t lf = in.find('\n');
        contentType = std::string(in.substr(0, lf));
        in.remove_prefix(lf == std::string_view::npos ? in.size() : lf + 1);
    }
    const std::string body(in);

    const std::optional<std::string> plain = Decode(body, contentType, std::nullopt);
    if (plain) Check(fuzzref::IsValidUtf8(*plain));

    // Where the character set is UTF-8 or ISO 8859-1, the text is fixed.
    if (typePick == 0 || typePick == 1 || typePick == 2 || typePick == 4) {
        std::string_view expected = body;
        if (expected.substr(0, 3) == "\xEF\xBB\xBF") expected.remove_prefix(3);
        if (fuzzref::IsValidUtf8(expected)) {
            Check(plain && *plain == expected);
        } else {
            Check(!plain);
        }
    } else if (typePick == 3) {
        Check(plain && *plain == Latin1ToUtf8(body));
    }

    switch (mode % 8) {
        case 0: break;
        case 1:
        case 2: {
            // Fuzzed bytes as a compressed body: no crash, valid text or failure.
            const auto text = Decode(body, contentType, std::string(mode % 8 == 1 ? "gzip" : "deflate"));
            if (text) Check(fuzzref::IsValidUtf8(*text));
            break;
        }
        case 3:
        case 4: {
            // A well-formed compressed body reads like the plain one.
            const bool gzip = mode % 8 == 3;
            const std::string packed = Compress(body, gzip ? 15 + 16 : 15);
            Check(Decode(packed, contentType, std::string(gzip ? "gzip" : "deflate")) == plain);
            break;
        }
        case 5: {
            // The same stream cut short is a failure, never part of the text.
            if (body.empty()) break;
            std::string packed = Compress(body, 15 + 16);
            packed.resize(1 + body.size() % (packed.size() - 1));
            Check(!Decode(packed, contentType, std::string("gzip")));
            break;
        }
        default: {
            // Any other coding leaves the body as it is.
            Check(Decode(body, contentType, std::string("br")) == plain);
            break;
        }
    }
    return 0;
}
