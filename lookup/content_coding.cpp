#include "lookup/content_coding.h"

#include "lookup/large_text.h"
#include "lookup/query_failure.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace prelume {

namespace {

// Deflate expands at most about 1032 to 1.
constexpr std::size_t kMaxExpansion = 1032;

// A first output size: what a gzip trailer says the stream inflates to (the
// size modulo 2^32), where that is possible at all, so that a large body is
// inflated into one buffer instead of a chain of doublings. It is only a
// hint: the output still grows if the trailer lies.
std::size_t FirstOutputSize(std::string_view input, bool gzip) {
    std::size_t size = std::max<std::size_t>(input.size() * 4, 4096);
    if (gzip && input.size() >= 18) {
        const auto* tail = reinterpret_cast<const unsigned char*>(input.data() + input.size() - 4);
        const std::size_t claimed = tail[0] | tail[1] << 8 | tail[2] << 16 | std::size_t{tail[3]} << 24;
        if (claimed <= input.size() * kMaxExpansion) size = std::max(size, claimed + 64);
    }
    return size;
}

std::string Inflate(std::string_view input, int windowBits) {
    z_stream stream{};
    if (inflateInit2(&stream, windowBits) != Z_OK) throw QueryFailure("inflateInit2 failed");
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&stream};

    // zlib writes into a piece that stays in the cache, appended to the
    // text from there: the text's memory is touched once, as it fills, and
    // never zero-filled first. The text grows geometrically, so the whole
    // inflation stays linear.
    std::string out;
    ReserveLargeText(out, FirstOutputSize(input, windowBits > 15));
    static constexpr std::size_t kPieceSize = 64 * 1024;
    const auto piece = std::make_unique<char[]>(kPieceSize);
    std::size_t consumed = 0;
    constexpr std::size_t kMaxStep = std::numeric_limits<uInt>::max();
    for (;;) {
        const std::size_t inStep = std::min(input.size() - consumed, kMaxStep);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        stream.avail_in = static_cast<uInt>(inStep);
        stream.next_out = reinterpret_cast<Bytef*>(piece.get());
        stream.avail_out = static_cast<uInt>(kPieceSize);
        const int result = inflate(&stream, Z_NO_FLUSH);
        consumed += inStep - stream.avail_in;
        AppendToLargeText(out, std::string_view(piece.get(), kPieceSize - stream.avail_out));
        if (result == Z_STREAM_END) break;
        if (result == Z_BUF_ERROR && stream.avail_out != 0) throw QueryFailure("compressed body cut short");
        if (result != Z_OK && result != Z_BUF_ERROR) throw QueryFailure("invalid compressed body");
    }
    return out;
}

}  // namespace

bool IsUndoneCoding(std::string_view contentEncoding) {
    return contentEncoding == "gzip" || contentEncoding == "deflate";
}

std::string DecodeContent(std::string body, std::string_view contentEncoding) {
    if (body.empty()) return body;  // nothing was coded
    if (contentEncoding == "gzip") return Inflate(body, 15 + 16);
    if (contentEncoding == "deflate") return Inflate(body, 15);
    return body;
}

}  // namespace prelume
