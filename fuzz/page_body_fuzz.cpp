// Differential target for the streamed page body: PageBodyReader fed the
// body in pieces of random sizes against the reading of the whole body
// (ReadFieldsInPlace of ResponseText), at every scan level this machine
// runs. Both must fail together (the body is not valid UTF-8) or give the
// same values.
//
// Input: bytes 0 and 1 seed the piece sizes; the rest is the body.
#include "lookup/http_exchange.h"
#include "lookup/page_body_reader.h"
#include "lookup/page_reader.h"
#include "lookup/query_failure.h"
#include "lookup/response_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool same) {
    if (!same) std::abort();
}

constexpr std::string_view kLabels[] = {
    "Codigo de barras:", "Descricao:", "Label1:", "Preco1:", "Label2:", "Preco2:", ""};

using Reading = std::optional<std::vector<std::string>>;

prelume::HttpResponse Head() {
    prelume::HttpResponse head;
    head.status = 200;
    head.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    return head;
}

Reading Whole(std::string_view body) {
    prelume::HttpResponse response = Head();
    response.body = std::string(body);
    try {
        std::string page = prelume::ResponseText(std::move(response));
        return prelume::ReadFieldsInPlace(page, kLabels);
    } catch (const prelume::QueryFailure&) {
        return std::nullopt;
    }
}

// Piece sizes from a small generator: mostly a few bytes (so that sequences,
// tags and the byte-order mark are cut everywhere), now and then none or
// many.
class PieceSizes {
public:
    explicit PieceSizes(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
    std::size_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        switch (state_ % 8) {
            case 0: return 0;
            case 1: return 1 + state_ % 40000;
            default: return 1 + state_ % 7;
        }
    }

private:
    std::uint32_t state_;
};

Reading Streamed(std::string_view body, std::uint32_t seed, prelume::ScanLevel level) {
    const prelume::HttpResponse head = Head();
    prelume::PageBodyReader reader(kLabels, level);
    Check(reader.TakesBody(head));
    PieceSizes sizes(seed);
    try {
        while (!body.empty()) {
            const std::size_t size = std::min(sizes.Next(), body.size());
            reader.Piece(body.substr(0, size));
            body.remove_prefix(size);
        }
        return reader.Fields(head);
    } catch (const prelume::QueryFailure&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t seed = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const Reading expected = Whole(body);
    for (const prelume::ScanLevel level : prelume::ScanLevelsOfThisMachine()) {
        Check(Streamed(body, seed, level) == expected);
    }
    return 0;
}
