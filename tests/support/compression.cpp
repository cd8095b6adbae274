/*
 * Compresses a whole buffer in one zlib call; the three public functions differ only in the
 * wrapper they ask for.
 */
#include "tests/support/compression.h"

#include <zlib.h>

#include <stdexcept>

namespace prelume::test {

namespace {

// windowBits picks the wrapper: 15 zlib, 15+16 gzip, -15 raw.
std::string Compress(std::string_view data, int windowBits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // deflateBound gives the largest size the result can have, so a single deflate with Z_FINISH
    // is enough. The string is cut to total_out afterwards.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Freed before the result is checked, so the throw below does not leak zlib's state.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

}  // namespace

std::string GzipCompress(std::string_view data) { return Compress(data, 15 + 16); }
std::string ZlibCompress(std::string_view data) { return Compress(data, 15); }
std::string RawDeflateCompress(std::string_view data) { return Compress(data, -15); }

}  // namespace prelume::test
