#include "lookup/page_reader.h"

#include "common/ascii.h"
#include "lookup/large_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace prelume {

namespace {

// The page goes through pieces of this size that stay in the cache: in
// RemoverTags, a buffer from which the text is written to its own memory
// once and only as far as it reaches.
constexpr std::size_t kPieceSize = kReadPieceSize;

// A streamed page's text that grows beyond this (a line that long) gets
// room for the whole page at once.
constexpr std::size_t kGrowToExpectedSize = 1 << 20;

// The size of the text in data[0, size) without the blanks at its end.
std::size_t TrimmedEnd(const char* data, std::size_t size) {
    while (size > 0 && IsBlank(data[size - 1])) --size;
    return size;
}

// Cuts every occurrence of `label` out of `line`, searching left to right and
// resuming right behind each occurrence, so occurrences never overlap, and
// trims the rest. Knuth-Morris-Pratt keeps this linear in line + label
// whatever the label.
std::string CutOccurrencesAndTrim(std::string_view line, std::string_view label) {
    std::vector<std::size_t> failure(label.size(), 0);
    for (std::size_t i = 1, k = 0; i < label.size(); ++i) {
        while (k > 0 && label[i] != label[k]) k = failure[k - 1];
        if (label[i] == label[k]) ++k;
        failure[i] = k;
    }

    std::string value;
    ReserveLargeText(value, line.size());
    std::size_t matched = 0;     // bytes of the label matched so far
    std::size_t copiedUpTo = 0;  // line[0, copiedUpTo) is already decided
    for (std::size_t i = 0; i < line.size(); ++i) {
        while (matched > 0 && line[i] != label[matched]) matched = failure[matched - 1];
        if (line[i] == label[matched]) ++matched;
        if (matched == label.size()) {
            const std::size_t occurrence = i + 1 - label.size();
            value.append(line.data() + copiedUpTo, occurrence - copiedUpTo);
            copiedUpTo = i + 1;
            matched = 0;  // the next search starts behind this occurrence
        }
    }
    value.append(line.data() + copiedUpTo, line.size() - copiedUpTo);

    const std::string_view trimmed = Trim(value);  // trimmed in place: the value may be long
    const std::size_t begin = static_cast<std::size_t>(trimmed.data() - value.data());
    value.erase(begin + trimmed.size());
    value.erase(0, begin);
    return value;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The position of the last CR or LF in text[from, text.size()); text.size()
// when there is none. Searched from the end, eight bytes at a time: the last
// line break of a piece of a page is usually a line's length from its end.
std::size_t FindLastLineBreak(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto hasZeroByte = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighBits) != 0; };
    std::size_t i = text.size();
    for (std::uint64_t word; i - from >= 8; i -= 8) {
        std::memcpy(&word, text.data() + i - 8, 8);
        if (hasZeroByte(word ^ (kOnes * '\r')) || hasZeroByte(word ^ (kOnes * '\n'))) break;
    }
    while (i > from) {
        --i;
        if (IsLineBreak(text[i])) return i;
    }
    return text.size();
}

}  // namespace

std::string RemoverTags(std::string_view page, ScanLevel level) {
    std::string text;
    // Address space only: memory is touched as the text grows, in huge pages
    // where the system gives them.
    ReserveLargeText(text, page.size());
    char piece[kPieceSize + kScanSlack];
    TagState state;
    for (std::size_t pos = 0; pos < page.size(); pos += kPieceSize) {
        const std::size_t size = std::min(kPieceSize, page.size() - pos);
        text.append(piece, KeepOutsideTags(page.data() + pos, size, piece, state, level));
    }
    text.resize(TrimmedEnd(text.data(), text.size()));
    return text;
}

void RemoveTagsInPlace(std::string& page, ScanLevel level) {
    TagState state;
    const std::size_t kept = KeepOutsideTags(page.data(), page.size(), page.data(), state, level);
    page.resize(TrimmedEnd(page.data(), kept));
}

namespace {

// Hands each line start of text[walk.pos, text.size()) to `visit`, in order.
template <typename Visit>
void WalkLineStarts(std::string_view text, LineStartWalk& walk, ScanLevel level, Visit&& visit) {
    std::size_t starts[kLineStartBatch];
    for (std::size_t count; (count = NextLineStarts(text, walk, starts, level)) > 0;)
        for (std::size_t k = 0; k < count; ++k) visit(starts[k]);
}

// The lookup of several labels, line start by line start. Only the first
// byte of a line that is not a blank can begin its trimmed line, so the
// lookup looks only there, and a label's first byte rules most lines out.
class FieldFinder {
public:
    explicit FieldFinder(std::span<const std::string_view> labels)
        : labels_(labels), values_(labels.size()), found_(labels.size(), false), missing_(labels.size()) {
        // A label that begins with a blank begins no trimmed line: it is
        // never found, and its blank must not make every indented line a
        // candidate.
        for (const std::string_view label : labels)
            if (!label.empty() && !IsBlank(label[0])) firstBytes_.Add(label[0]);
    }

    bool Done() const { return missing_ == 0; }

    // Whether a line starting with this byte can be a field line.
    bool Wants(char first) const { return firstBytes_.Contains(first); }

    // The bytes a field line can begin with.
    const ByteSet& FirstBytes() const { return firstBytes_; }

    // Every line begins with the empty label: its value is the first line.
    void TakeEmptyLabels(std::string_view text, ScanLevel level) {
        for (std::size_t j = 0; j < labels_.size(); ++j) {
            if (found_[j] || !labels_[j].empty()) continue;
            Take(j, std::string(Trim(text.substr(0, FindLineBreak(text, 0, level)))));
        }
    }

    // Tests the labels not found yet at `pos`, the first byte of its line that is not a blank.
    void TryLine(std::string_view text, std::size_t pos, ScanLevel level) {
        const std::size_t end = FindLineBreak(text, pos, level);
        for (std::size_t j = 0; j < labels_.size(); ++j) {
            const std::string_view label = labels_[j];
            // The label must lie within the line: comparing no further than
            // the line's end keeps the lookup linear whatever the label.
            if (found_[j] || label.size() > end - pos || text[pos] != label[0] ||
                std::memcmp(text.data() + pos, label.data(), label.size()) != 0) {
                continue;
            }
            // ... and within the trimmed line, should the label end in blanks.
            if (pos + label.size() > TrimmedEnd(text.data(), end)) continue;
            std::size_t begin = pos;
            while (begin > 0 && !IsLineBreak(text[begin - 1])) --begin;
            Take(j, CutOccurrencesAndTrim(text.substr(begin, end - begin), label));
        }
    }

    std::vector<std::string> TakeValues() { return std::move(values_); }

    // Keeps the line starts of text[walk.pos, text.size()) that may open a
    // field line, for Finish: a field line may run on past the text so far.
    void NoteLineStarts(std::string_view text, LineStartWalk& walk, ScanLevel level) {
        WalkLineStarts(text, walk, level, [&](std::size_t start) {
            if (Wants(text[start])) candidates_.push_back(start);
        });
    }

    // Tests the noted line starts before `end`, a line break of `text`: their
    // lines are whole. The empty labels are taken first, as the first line
    // is whole too.
    void TryLinesBefore(std::string_view text, std::size_t end, ScanLevel level) {
        TakeEmptyLabels(text, level);
        std::size_t k = 0;
        for (; k < candidates_.size() && candidates_[k] < end; ++k)
            if (!Done()) TryLine(text, candidates_[k], level);
        candidates_.erase(candidates_.begin(), candidates_.begin() + static_cast<std::ptrdiff_t>(k));
    }

    // Where a scan that finds the line starts itself notes them (in order).
    std::vector<std::size_t>& Candidates() { return candidates_; }

    // The text before `by` was dropped: the noted starts move down with the rest.
    void ShiftCandidates(std::size_t by) {
        for (std::size_t& start : candidates_) start -= by;
    }

    // The values, once `text` (the text whose line starts were noted,
    // trimmed at its end) is whole.
    std::vector<std::string> Finish(std::string_view text, ScanLevel level) {
        TakeEmptyLabels(text, level);
        for (std::size_t k = 0; k < candidates_.size() && !Done(); ++k) TryLine(text, candidates_[k], level);
        return TakeValues();
    }

private:
    void Take(std::size_t j, std::string value) {
        values_[j] = std::move(value);
        found_[j] = true;
        --missing_;
    }

    std::span<const std::string_view> labels_;
    std::vector<std::string> values_;
    std::vector<bool> found_;
    std::size_t missing_;
    ByteSet firstBytes_;
    std::vector<std::size_t> candidates_;  // line starts noted for Finish
};

}  // namespace

std::vector<std::string> ExtractFields(std::string_view text, std::span<const std::string_view> labels,
                                       ScanLevel level) {
    FieldFinder finder(labels);
    finder.TakeEmptyLabels(text, level);
    LineStartWalk walk;
    std::size_t starts[kLineStartBatch];
    while (!finder.Done()) {
        const std::size_t count = NextLineStarts(text, walk, starts, level);
        if (count == 0) break;
        for (std::size_t k = 0; k < count && !finder.Done(); ++k)
            if (finder.Wants(text[starts[k]])) finder.TryLine(text, starts[k], level);
    }
    return finder.TakeValues();
}

std::vector<std::string> ReadFieldsInPlace(std::string& page, std::span<const std::string_view> labels, ScanLevel level,
                                           std::size_t pieceSize) {
    // The page is read once: a piece at a time, its tags are removed into the
    // text growing at the front of the same memory, and the line starts of
    // the new text that may open a field line are noted on the way. They are
    // tested once the text is whole: a field line may run on past the piece.
    FieldFinder finder(labels);
    PageScan scan;
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    for (std::size_t pos = 0; pos < page.size(); pos += pieceSize) {
        const std::size_t size = std::min(pieceSize, page.size() - pos);
        KeepTextAndFindLineStarts(page.data() + pos, size, page.data(), scan, finder.FirstBytes(), finder.Candidates(),
                                  level);
    }
    page.resize(TrimmedEnd(page.data(), scan.written));
    return finder.Finish(page, level);
}

// What a PageStreamReader carries from one piece to the next.
struct PageStreamReader::Reading {
    Reading(std::span<const std::string_view> labels, ScanLevel level) : finder(labels), level(level) {}

    FieldFinder finder;
    ScanLevel level;
    // The page's text from the start of a line on: the whole lines before it
    // have been looked up already. Its blanks at the end are not trimmed yet.
    std::string text;
    TagState tags;
    LineStartWalk walk;
    std::size_t expectedSize = 0;  // the page's announced size, 0 if unknown
};

PageStreamReader::PageStreamReader(std::span<const std::string_view> labels, ScanLevel level)
    : reading_(std::make_unique<Reading>(labels, level)) {}

PageStreamReader::~PageStreamReader() = default;

void PageStreamReader::ExpectSize(std::size_t pageSize) { reading_->expectedSize = pageSize; }

void PageStreamReader::Add(std::string_view piece) {
    Reading& r = *reading_;
    // Each piece of the page goes through a buffer that stays in the cache.
    // The lines that end in it are looked up at once and then dropped, so
    // that the text held stays about a piece long (longer only while one
    // line runs on) and no fresh memory is touched for the rest of the page.
    char kept[kPieceSize + kScanSlack];
    while (!piece.empty() && !r.finder.Done()) {
        const std::size_t size = std::min(kPieceSize, piece.size());
        const std::size_t before = r.text.size();
        const std::string_view text(kept, KeepOutsideTags(piece.data(), size, kept, r.tags, r.level));
        if (before + text.size() > std::max(r.text.capacity(), kGrowToExpectedSize) &&
            r.expectedSize > r.text.capacity()) {
            // The size is a server's word: room it cannot give is left to
            // the growth in AppendToLargeText.
            try {
                ReserveLargeText(r.text, r.expectedSize);
            } catch (const std::bad_alloc&) {
            }
        }
        AppendToLargeText(r.text, text);
        piece.remove_prefix(size);
        r.finder.NoteLineStarts(r.text, r.walk, r.level);
        // Only the new text is searched: a line that runs on is not read again.
        const std::size_t lastBreak = FindLastLineBreak(r.text, before);
        if (lastBreak == r.text.size()) continue;  // no line ended here
        r.finder.TryLinesBefore(r.text, lastBreak, r.level);
        // Dropped only once it is at least half the text: what stays is
        // moved down, and so each byte is moved a bounded number of times
        // however long its line.
        const std::size_t done = lastBreak + 1;
        if (2 * done >= r.text.size()) {
            r.text.erase(0, done);
            r.walk.pos -= done;
            r.finder.ShiftCandidates(done);
        }
    }
}

std::vector<std::string> PageStreamReader::Finish() {
    Reading& r = *reading_;
    r.text.resize(TrimmedEnd(r.text.data(), r.text.size()));
    return r.finder.Finish(r.text, r.level);
}

std::string ExtrairCampo(std::string_view text, std::string_view label, ScanLevel level) {
    return std::move(ExtractFields(text, {&label, 1}, level).front());
}

std::string RemoverTags(std::string_view page) { return RemoverTags(page, BestScanLevel()); }

void RemoveTagsInPlace(std::string& page) { RemoveTagsInPlace(page, BestScanLevel()); }

std::string ExtrairCampo(std::string_view text, std::string_view label) {
    return ExtrairCampo(text, label, BestScanLevel());
}

std::vector<std::string> ExtractFields(std::string_view text, std::span<const std::string_view> labels) {
    return ExtractFields(text, labels, BestScanLevel());
}

std::vector<std::string> ReadFieldsInPlace(std::string& page, std::span<const std::string_view> labels) {
    return ReadFieldsInPlace(page, labels, BestScanLevel());
}

}  // namespace prelume
