#include "lookup/markup_scan.h"

#include "common/ascii.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define PRELUME_SCAN_X86 1
#endif

namespace prelume {

namespace {

// The portable form, and the tail of every wide form.
std::size_t KeepOutsideTagsPortable(const char* src, std::size_t size, char* dst, TagState& state) {
    bool inside = state.insideTag;
    bool started = state.textStarted;
    std::size_t written = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = src[i];
        const bool markup = c == '<' || c == '>';
        const bool kept = !inside && !markup;
        started = started || (kept && !IsBlank(c));
        dst[written] = c;  // written <= i: in place, this byte has been read already
        written += kept && started;
        if (markup) inside = c == '<';
    }
    state.insideTag = inside;
    state.textStarted = started;
    return written;
}

std::size_t FindLineBreakPortable(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] == '\r' || text[i] == '\n') return i;
    return text.size();
}

std::size_t NextLineStartsPortable(std::string_view text, LineStartWalk& walk, std::span<std::size_t> starts) {
    std::size_t count = 0;
    std::size_t i = walk.pos;
    bool afterBreak = walk.afterBreak;
    // Stops where the room is full; the next call goes on from there.
    for (; i < text.size() && count < starts.size(); ++i) {
        const char c = text[i];
        if (IsBlank(c)) {
            afterBreak = afterBreak || c == '\r' || c == '\n';
        } else {
            if (afterBreak) starts[count++] = i;
            afterBreak = false;
        }
    }
    walk.pos = i;
    walk.afterBreak = afterBreak;
    return count;
}

// The two scans one after the other: the tags of the piece removed, then
// the new text walked for its line starts. The form for the levels that
// have no single pass of their own.
void KeepTextAndFindLineStartsInTwoSteps(const char* src, std::size_t size, char* text, PageScan& scan,
                                         const ByteSet& firstBytes, std::vector<std::size_t>& starts, ScanLevel level) {
    scan.written += KeepOutsideTags(src, size, text + scan.written, scan.tags, level);
    const std::string_view whole(text, scan.written);
    std::size_t batch[kLineStartBatch];
    for (std::size_t count; (count = NextLineStarts(whole, scan.lines, batch, level)) > 0;) {
        for (std::size_t k = 0; k < count; ++k)
            if (firstBytes.Contains(whole[batch[k]])) starts.push_back(batch[k]);
    }
}

// Which bytes of a block stand outside tags, from the bit masks of its '<'
// (`open`) and '>' (`close`), bit i for byte i. A byte is outside when the
// last markup byte before it is a '>' (or there is none and the block begins
// outside). Cut the block at every '>' into segments: a segment is outside
// from its start up to its first '<', inside from there on. With `starts`
// the first byte of each segment that begins outside, `markup - starts`
// borrows from each start up to the first markup byte at or above it, so
// XOR with `markup` flips exactly the bytes from the start to that markup
// byte; dropping the markup bytes leaves the bytes kept. The borrow of one
// segment stops at its closing '>' at the latest, so segments never disturb
// each other, and a borrow out of the top word is the block's last segment
// running on to its end.
template <typename Mask>
Mask OutsideTags(Mask open, Mask close, bool beginsInside) {
    const Mask markup = open | close;
    const Mask starts = ~close & ((close << 1) | static_cast<Mask>(beginsInside ? 0 : 1));
    return ((markup - starts) ^ markup) & ~markup;
}

// Whether the block ends inside a tag: its last markup byte is a '<'. The
// two masks share no bit, so the one with the higher top bit is the larger.
template <typename Mask>
bool EndsInside(Mask open, Mask close, bool beginsInside) {
    return (open | close) != 0 ? open > close : beginsInside;
}

// Until the page's text has started, the blanks before its first kept byte
// that is not a blank are dropped too.
template <typename Mask>
Mask DropLeadingBlanks(Mask kept, Mask blank, bool& started) {
    const Mask text = kept & ~blank;
    if (text == 0) return 0;
    started = true;
    return kept & ~((text & (~text + 1)) - 1);  // from the lowest text byte on
}

// The line starts in a block, from the masks of its line breaks and of its
// bytes that are not blanks. "After a break" is a latch that a break sets
// and any other byte that is not a blank clears: the tag rule again, with
// the breaks as '<' and the other bytes as '>'. A line start is a byte that
// is not a blank with the latch set just before it.
template <typename Mask>
Mask LineStarts(Mask breaks, Mask text, bool& afterBreak) {
    const Mask latched = ~OutsideTags(breaks, text, afterBreak) & ~text;
    const Mask starts = text & ((latched << 1) | static_cast<Mask>(afterBreak ? 1 : 0));
    afterBreak = EndsInside(breaks, text, afterBreak);
    return starts;
}

template <typename Mask>
std::size_t WriteStarts(Mask starts, std::size_t base, std::size_t* out) {
    std::size_t count = 0;
    for (; starts != 0; starts &= starts - 1) out[count++] = base + static_cast<std::size_t>(std::countr_zero(starts));
    return count;
}

#if PRELUME_SCAN_X86

// SSE2 is part of every x86-64 processor: no target attribute needed.
std::size_t KeepOutsideTagsSse2(const char* src, std::size_t size, char* dst, TagState& state) {
    constexpr std::size_t kWidth = 16;
    constexpr std::uint32_t kAll = 0xFFFF;
    // Whether a vector store could reach source bytes not read yet: only
    // where the destination lies at or below the source and close to it.
    const auto source = reinterpret_cast<std::uintptr_t>(src);
    const auto target = reinterpret_cast<std::uintptr_t>(dst);
    const bool inPlace = target <= source && target + size + kScanSlack > source;
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i blankTop = _mm_set1_epi8(0x20);
    bool inside = state.insideTag;
    bool started = state.textStarted;
    std::size_t i = 0;
    std::size_t written = 0;
    // A run is copied as a whole vector loaded from where it begins, which
    // may reach one block further: the wide loop stops two blocks short.
    for (; i + 2 * kWidth <= size; i += kWidth) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const auto open = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lt)));
        const auto close = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, gt)));
        std::uint32_t kept = OutsideTags(open, close, inside) & kAll;
        inside = EndsInside(open, close, inside);
        if (!started) {
            const auto blank =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, blankTop), bytes)));
            kept = DropLeadingBlanks(kept, blank, started);
        }
        if (kept == kAll) {
            // The whole block, from the register: in place it lands at or
            // below the block it came from, which has been read.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + written), bytes);
            written += kWidth;
            continue;
        }
        while (kept != 0) {
            const int start = std::countr_zero(kept);
            const int length = std::countr_one(kept >> start);
            const char* from = src + i + start;
            // A vector store reaches kWidth bytes; in place it must not reach
            // bytes not read yet. Once that many bytes have been dropped it
            // never does; before, the run goes byte by byte.
            if (!inPlace || dst + written + kWidth <= from) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + written),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            } else {
                std::memmove(dst + written, from, static_cast<std::size_t>(length));
            }
            written += static_cast<std::size_t>(length);
            kept &= ~std::uint32_t{0} << (start + length);
        }
    }
    state.insideTag = inside;
    state.textStarted = started;
    return written + KeepOutsideTagsPortable(src + i, size - i, dst + written, state);
}

std::size_t FindLineBreakSse2(std::string_view text, std::size_t from) {
    constexpr std::size_t kWidth = 16;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::size_t i = from;
    for (; i + kWidth <= text.size(); i += kWidth) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
        if (breaks != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(breaks)));
    }
    return FindLineBreakPortable(text, i);
}

std::size_t NextLineStartsSse2(std::string_view text, LineStartWalk& walk, std::span<std::size_t> starts) {
    constexpr std::size_t kWidth = 16;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i blankTop = _mm_set1_epi8(0x20);
    std::size_t count = 0;
    std::size_t i = walk.pos;
    bool afterBreak = walk.afterBreak;
    for (; i + kWidth <= text.size() && count + kWidth <= starts.size(); i += kWidth) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const auto breaks = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
        const auto blank =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, blankTop), bytes)));
        count += WriteStarts(LineStarts(breaks, ~blank & 0xFFFF, afterBreak) & 0xFFFF, i, starts.data() + count);
    }
    walk.pos = i;
    walk.afterBreak = afterBreak;
    if (i + kWidth <= text.size()) return count;  // the room is full, not the text done
    return count + NextLineStartsPortable(text, walk, starts.subspan(count));
}

#define PRELUME_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt,lzcnt")))

PRELUME_AVX512 std::size_t KeepOutsideTagsAvx512(const char* src, std::size_t size, char* dst, TagState& state) {
    constexpr std::size_t kWidth = 64;
    const __m512i lt = _mm512_set1_epi8('<');
    const __m512i gt = _mm512_set1_epi8('>');
    const __m512i blankTop = _mm512_set1_epi8(0x20);
    bool inside = state.insideTag;
    bool started = state.textStarted;
    std::size_t i = 0;
    std::size_t written = 0;
    for (; i + kWidth <= size; i += kWidth) {
        const __m512i bytes = _mm512_loadu_si512(src + i);
        const std::uint64_t open = _mm512_cmpeq_epi8_mask(bytes, lt);
        const std::uint64_t close = _mm512_cmpeq_epi8_mask(bytes, gt);
        std::uint64_t kept = OutsideTags(open, close, inside);
        inside = EndsInside(open, close, inside);
        if (!started) {
            const std::uint64_t blank = _mm512_cmple_epu8_mask(bytes, blankTop);
            kept = DropLeadingBlanks(kept, blank, started);
        }
        // The kept bytes packed to the front of one register and stored
        // whole: in place the store ends at or below the end of the block
        // just read.
        _mm512_storeu_si512(dst + written, _mm512_maskz_compress_epi8(kept, bytes));
        written += static_cast<std::size_t>(std::popcount(kept));
    }
    state.insideTag = inside;
    state.textStarted = started;
    return written + KeepOutsideTagsPortable(src + i, size - i, dst + written, state);
}

PRELUME_AVX512 std::size_t FindLineBreakAvx512(std::string_view text, std::size_t from) {
    constexpr std::size_t kWidth = 64;
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    for (std::size_t i = from; i < text.size(); i += kWidth) {
        // A masked load reads nothing beyond the text.
        const std::size_t left = text.size() - i;
        const std::uint64_t valid = left >= kWidth ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(valid, text.data() + i);
        const std::uint64_t breaks = (_mm512_cmpeq_epi8_mask(bytes, cr) | _mm512_cmpeq_epi8_mask(bytes, lf)) & valid;
        if (breaks != 0) return i + static_cast<std::size_t>(std::countr_zero(breaks));
    }
    return text.size();
}

PRELUME_AVX512 std::size_t NextLineStartsAvx512(std::string_view text, LineStartWalk& walk,
                                                std::span<std::size_t> starts) {
    constexpr std::size_t kWidth = 64;
    const __m512i cr = _mm512_set1_epi8('\r');
    const __m512i lf = _mm512_set1_epi8('\n');
    const __m512i blankTop = _mm512_set1_epi8(0x20);
    std::size_t count = 0;
    std::size_t i = walk.pos;
    bool afterBreak = walk.afterBreak;
    for (; i < text.size() && count + kWidth <= starts.size(); i += kWidth) {
        // A masked load reads nothing beyond the text; the bytes left out
        // read as NUL, a blank, which starts nothing.
        const std::size_t left = text.size() - i;
        const std::uint64_t valid = left >= kWidth ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(valid, text.data() + i);
        const std::uint64_t breaks = _mm512_cmpeq_epi8_mask(bytes, cr) | _mm512_cmpeq_epi8_mask(bytes, lf);
        const std::uint64_t other = ~_mm512_cmple_epu8_mask(bytes, blankTop);
        count += WriteStarts(LineStarts(breaks, other, afterBreak), i, starts.data() + count);
    }
    walk.pos = std::min(i, text.size());
    walk.afterBreak = afterBreak;
    return count;
}

// Whether text[pos], a byte that is not a blank, begins a line: only blanks
// lie between it and the text's start or the last CR or LF before it. The
// look back stops at the first byte that is not a blank, so the looks from
// any two such bytes cover different blanks and all of them together stay
// linear in the text.
bool BeginsLine(const char* text, std::size_t pos) {
    for (; pos > 0; --pos) {
        const char c = text[pos - 1];
        if (c == '\r' || c == '\n') return true;
        if (!IsBlank(c)) return false;
    }
    return true;
}

// The kept bytes of a block that may begin a field line (bit i for the
// block's byte i), looked at once the block is in the text from `written`
// on: each whose byte is in `firstBytes` and that begins a line is noted.
// Rare on a page, so kept out of the scan's loop.
[[gnu::noinline]] void NoteLineStarts(std::uint64_t candidates, std::uint64_t kept, const char* text,
                                      std::size_t written, const ByteSet& firstBytes,
                                      std::vector<std::size_t>& starts) {
    for (; candidates != 0; candidates &= candidates - 1) {
        const std::uint64_t before = (std::uint64_t{1} << std::countr_zero(candidates)) - 1;
        const std::size_t pos = written + static_cast<std::size_t>(std::popcount(kept & before));
        if (firstBytes.Contains(text[pos]) && BeginsLine(text, pos)) starts.push_back(pos);
    }
}

// Tag removal and the line starts in one pass. Only a kept byte that may be
// the first byte of a field line is worth a look, and on a page such bytes
// are few: they are picked out of each block by two table lookups, and
// looked at in the text once the block is there.
PRELUME_AVX512 void KeepTextAndFindLineStartsAvx512(const char* src, std::size_t size, char* text, PageScan& scan,
                                                    const ByteSet& firstBytes, std::vector<std::size_t>& starts) {
    constexpr std::size_t kWidth = 64;
    const __m512i lt = _mm512_set1_epi8('<');
    const __m512i gt = _mm512_set1_epi8('>');
    const __m512i blankTop = _mm512_set1_epi8(0x20);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i lowTable = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstBytes.LowTable().data())));
    const __m512i highTable = _mm512_maskz_broadcast_i32x4(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(firstBytes.HighTable().data())));
    bool inside = scan.tags.insideTag;
    bool started = scan.tags.textStarted;
    std::size_t written = scan.written;
    for (std::size_t i = 0; i < size; i += kWidth) {
        // The last block is read masked: nothing beyond the piece is read,
        // the bytes left out read as NUL and none of them is kept.
        const std::size_t left = size - i;
        const std::uint64_t valid = left >= kWidth ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const __m512i bytes = left >= kWidth ? _mm512_loadu_si512(src + i) : _mm512_maskz_loadu_epi8(valid, src + i);
        const std::uint64_t open = _mm512_cmpeq_epi8_mask(bytes, lt);
        const std::uint64_t close = _mm512_cmpeq_epi8_mask(bytes, gt);
        const __m512i low = _mm512_shuffle_epi8(lowTable, _mm512_and_si512(bytes, nibble));
        const __m512i high = _mm512_shuffle_epi8(highTable, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble));
        const std::uint64_t mayBegin = _mm512_test_epi8_mask(low, high);

        std::uint64_t kept = OutsideTags(open, close, inside) & valid;
        inside = EndsInside(open, close, inside);
        if (!started) kept = DropLeadingBlanks(kept, std::uint64_t{_mm512_cmple_epu8_mask(bytes, blankTop)}, started);
        const std::size_t count = static_cast<std::size_t>(std::popcount(kept));
        const __m512i packed = _mm512_maskz_compress_epi8(kept, bytes);
        if (left >= kWidth) {
            // In place the store ends at or below the end of the block just read.
            _mm512_storeu_si512(text + written, packed);
        } else {
            _mm512_mask_storeu_epi8(text + written, (std::uint64_t{1} << count) - 1, packed);
        }
        if ((kept & mayBegin) != 0) NoteLineStarts(kept & mayBegin, kept, text, written, firstBytes, starts);
        written += count;
    }
    scan.tags.insideTag = inside;
    scan.tags.textStarted = started;
    scan.written = written;
}

std::span<const ScanLevel> DetectLevels() {
    static constexpr ScanLevel kAll[] = {ScanLevel::kPortable, ScanLevel::kSse2, ScanLevel::kAvx512};
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                        __builtin_cpu_supports("popcnt");
    return {kAll, avx512 ? 3u : 2u};
}

#else

std::span<const ScanLevel> DetectLevels() {
    static constexpr ScanLevel kAll[] = {ScanLevel::kPortable};
    return kAll;
}

#endif

}  // namespace

std::span<const ScanLevel> ScanLevelsOfThisMachine() {
    static const std::span<const ScanLevel> levels = DetectLevels();
    return levels;
}

ScanLevel BestScanLevel() {
    static const ScanLevel best = ScanLevelsOfThisMachine().back();
    return best;
}

std::string_view ScanLevelName(ScanLevel level) {
    switch (level) {
        case ScanLevel::kPortable: return "portable";
        case ScanLevel::kSse2: return "sse2";
        case ScanLevel::kAvx512: return "avx512";
    }
    return "unknown";
}

std::size_t KeepOutsideTags(const char* src, std::size_t size, char* dst, TagState& state, ScanLevel level) {
    switch (level) {
#if PRELUME_SCAN_X86
        case ScanLevel::kAvx512: return KeepOutsideTagsAvx512(src, size, dst, state);
        case ScanLevel::kSse2: return KeepOutsideTagsSse2(src, size, dst, state);
#endif
        default: return KeepOutsideTagsPortable(src, size, dst, state);
    }
}

std::size_t FindLineBreak(std::string_view text, std::size_t from, ScanLevel level) {
    switch (level) {
#if PRELUME_SCAN_X86
        case ScanLevel::kAvx512: return FindLineBreakAvx512(text, from);
        case ScanLevel::kSse2: return FindLineBreakSse2(text, from);
#endif
        default: return FindLineBreakPortable(text, from);
    }
}

std::size_t NextLineStarts(std::string_view text, LineStartWalk& walk, std::span<std::size_t> starts, ScanLevel level) {
    switch (level) {
#if PRELUME_SCAN_X86
        case ScanLevel::kAvx512: return NextLineStartsAvx512(text, walk, starts);
        case ScanLevel::kSse2: return NextLineStartsSse2(text, walk, starts);
#endif
        default: return NextLineStartsPortable(text, walk, starts);
    }
}

ByteSet::ByteSet() {
    // A byte's high half as a bit: the halves 2 to 7 (ASCII above the
    // controls) a bit each; 8 to 15 share bit 0; 0 and 1 (controls, blanks
    // all) none.
    for (std::size_t h = 0; h < high_.size(); ++h)
        high_[h] = static_cast<unsigned char>(h >= 8 ? 1 : h >= 2 ? 1 << h : 0);
}

void ByteSet::Add(char c) {
    const auto byte = static_cast<unsigned char>(c);
    members_[byte] = true;
    low_[byte & 15] |= high_[byte >> 4];
}

void KeepTextAndFindLineStarts(const char* src, std::size_t size, char* text, PageScan& scan, const ByteSet& firstBytes,
                               std::vector<std::size_t>& starts, ScanLevel level) {
#if PRELUME_SCAN_X86
    if (level == ScanLevel::kAvx512) return KeepTextAndFindLineStartsAvx512(src, size, text, scan, firstBytes, starts);
#endif
    KeepTextAndFindLineStartsInTwoSteps(src, size, text, scan, firstBytes, starts, level);
}

}  // namespace prelume
