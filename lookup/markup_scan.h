// The byte scans under the page reader: keeping the bytes that stand outside
// tags, and finding line breaks. Each comes in one form per scan level (a
// portable byte loop, SSE2, AVX-512); the reader runs the best level the
// processor has, and the tests and the fuzz target run every level the
// machine has, so that all forms are held to the same results.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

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
// on from the previous piece of the same page and is updated. `dst` either
// lies at or below `src` in the same buffer (the page is compacted in its own
// memory, the text never overtaking the bytes still to read) or is room for
// size + kScanSlack bytes that does not overlap the source.
std::size_t KeepOutsideTags(const char* src, std::size_t size, char* dst, TagState& state, ScanLevel level);

// The position of the first CR or LF in `text` at or after `from`;
// text.size() when there is none.
std::size_t FindLineBreak(std::string_view text, std::size_t from, ScanLevel level);

// Where a walk over the line starts of a text stands.
struct LineStartWalk {
    std::size_t pos = 0;     // scanned up to here
    bool afterBreak = true;  // only blanks since the text's start or its last CR or LF
};

// The line starts that matter to a field lookup: each byte other than a
// blank that has only blanks between it and the text's start or the last CR
// or LF before it, i.e. the first byte of each trimmed line that is not
// empty. Writes the next ones, in order, to `starts` (which has room for at
// least kLineStartBatch) and returns how many; 0 once the text is done.
inline constexpr std::size_t kLineStartBatch = 256;
std::size_t NextLineStarts(std::string_view text, LineStartWalk& walk, std::span<std::size_t> starts, ScanLevel level);

// A set of byte values, kept also as two tables of 16 that a wide scan looks
// up by a byte's low and high half: `low[b & 15] & high[b >> 4]` is not 0 for
// every byte b of the set above 0x20 (and for some bytes outside it).
class ByteSet {
public:
    ByteSet();
    void Add(char c);
    bool Contains(char c) const { return members_[static_cast<unsigned char>(c)]; }
    const std::array<unsigned char, 16>& LowTable() const { return low_; }
    const std::array<unsigned char, 16>& HighTable() const { return high_; }

private:
    std::array<bool, 256> members_{};
    std::array<unsigned char, 16> low_{};
    std::array<unsigned char, 16> high_{};
};

// Where reading a page piece by piece stands: its tag removal, and (at the
// levels that walk the text for them) the walk over its line starts.
struct PageScan {
    TagState tags;
    LineStartWalk lines;
    std::size_t written = 0;  // bytes of text written so far
};

// The two scans of one piece in one pass over it: writes the bytes of
// src[0, size) that stand outside tags to text + scan.written as
// KeepOutsideTags does (in place: text + scan.written lies at or below src),
// and appends to `starts`, in order, the line starts of the new text that
// NextLineStarts would find over the whole text and whose first byte is in
// `firstBytes`, as positions in the text.
void KeepTextAndFindLineStarts(const char* src, std::size_t size, char* text, PageScan& scan, const ByteSet& firstBytes,
                               std::vector<std::size_t>& starts, ScanLevel level);

}  // namespace prelume
