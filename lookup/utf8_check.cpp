#include "lookup/utf8_check.h"

#include "common/utf8.h"
#include "lookup/query_failure.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prelume {

namespace {

// How many bytes the sequence that `lead` begins has; 1 for a byte that
// begins none (ASCII, a continuation byte, or one that never occurs).
std::size_t SequenceSize(unsigned char lead) {
    if (lead < 0xC0) return 1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF8) return 4;
    return 1;
}

// The first byte at or after `p` that is not ASCII, or `end`: a page is
// mostly markup and unaccented text.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
    for (; end - p >= 16; p += 16) {
        const auto high =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
        if (high != 0) return p + std::countr_zero(high);
    }
#else
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    for (std::uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if ((word & kHighBits) != 0) break;
    }
#endif
    while (p < end && *p < 0x80) ++p;
    return p;
}

}  // namespace

bool IsValidPageUtf8(std::string_view text) {
    // ASCII is passed over a block at a time, and each other sequence is
    // checked where it stands.
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        p = SkipAscii(p, end);
        if (p == end) break;
        const std::size_t length = ValidSequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

void FailInvalidUtf8() { throw QueryFailure("body is not valid UTF-8"); }

void Utf8PieceCheck::Check(std::string_view piece) {
    if (carriedSize_ > 0) {
        const std::size_t take = std::min(sequenceSize_ - carriedSize_, piece.size());
        std::memcpy(carried_ + carriedSize_, piece.data(), take);
        carriedSize_ += take;
        piece.remove_prefix(take);
        if (carriedSize_ < sequenceSize_) return;  // a piece shorter than the rest of the sequence
        if (!IsValidUtf8(std::string_view(carried_, carriedSize_))) FailInvalidUtf8();
        carriedSize_ = 0;
    }
    // The piece is cut before the first byte of a sequence it does not hold
    // whole. That byte is 0xC0 or above, never a continuation byte, so in
    // valid UTF-8 a sequence begins there: checking the two sides apart
    // gives the same answer as checking the body whole.
    std::size_t cut = piece.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, piece.size()); ++back) {
        const auto byte = static_cast<unsigned char>(piece[piece.size() - back]);
        if (byte < 0x80) break;
        if (byte >= 0xC0) {
            if (SequenceSize(byte) > back) cut = piece.size() - back;
            break;
        }
    }
    if (!IsValidPageUtf8(piece.substr(0, cut))) FailInvalidUtf8();
    carriedSize_ = piece.size() - cut;
    std::memcpy(carried_, piece.data() + cut, carriedSize_);
    sequenceSize_ = carriedSize_ > 0 ? SequenceSize(static_cast<unsigned char>(carried_[0])) : 0;
}

void Utf8PieceCheck::Finish() const {
    if (carriedSize_ > 0) FailInvalidUtf8();
}

}  // namespace prelume
