// The byte scans under the page reader: keeping the bytes that stand outside
// tags, and finding line breaks. Each comes in one form per scan level (a
// portable byte loop, SSE2, AVX-512); the reader runs the best level the
// processor has, and the tests and the fuzz target run every level the
// machine has, so that all forms are held to the same results.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace prelume {

enum class ScanLevel {
    kPortable,  // one byte at a time, any processor
    kSse2,      // 16 bytes at a time, every x86-64 processor
    kAvx512,    // 64 bytes at a time: AVX-512 BW and VBMI2 (byte compress)
};

// The levels this processor runs, the portable one first and the best last.
std::span<const ScanLevel> ScanLevelsOfThisMachine();

// The last of ScanLevelsOfThisMachine(), looked up once.
ScanLevel BestScanLevel();

std::string_view ScanLevelName(ScanLevel level);

// Where tag removal stands between two pieces of one page.
struct TagState {
    bool insideTag = false;
    bool textStarted = false;  // a byte other than a blank was kept; blanks before it are dropped
};

// A destination apart from the source needs this many bytes of room beyond
// what the source could fill: the wide forms store whole vectors.
inline constexpr std::size_t kScanSlack = 64;

// Writes the bytes of src[0, size) that stand outside tags, without the '<'
// and '>' themselves and without the blanks before the first other byte of
// the page, to `dst`, in order; returns how many it wrote. `state` carries
// on from the previous piece of the same page and is updated. `dst` is either
// `src` itself (the page is compacted in place) or room for size +
// kScanSlack bytes that does not overlap the source.
std::size_t KeepOutsideTags(const char* src, std::size_t size, char* dst, TagState& state, ScanLevel level);

// The position of the first CR or LF in `text` at or after `from`;
// text.size() when there is none.
std::size_t FindLineBreak(std::string_view text, std::size_t from, ScanLevel level);

}  // namespace prelume
