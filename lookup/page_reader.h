// Reading a price page: the two functions that define the page layout that a
// price server has to write. Both work on UTF-8 bytes; every character the
// rules name is ASCII, so byte rules give the same result as character rules.
#pragma once

#include "lookup/markup_scan.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prelume {

// Removes every tag ('<' up to the next '>', unnested) and trims blanks
// (bytes 0x00..0x20) from both ends of what remains.
std::string RemoverTags(std::string_view page);

// RemoverTags on the page's own memory, for a caller that owns the page and
// needs only its text: no second buffer of the page's size.
void RemoveTagsInPlace(std::string& page);

// Returns the first line (split at CR LF, CR or LF) that, after its leading
// blanks, begins with `label`, with every occurrence of the label cut out and
// the rest trimmed; empty text when no line begins with the label.
std::string ExtrairCampo(std::string_view text, std::string_view label);

// ExtrairCampo for several labels from one pass over the text: element i is
// exactly ExtrairCampo(text, labels[i]).
std::vector<std::string> ExtractFields(std::string_view text, std::span<const std::string_view> labels);

// RemoveTagsInPlace, then ExtractFields on the text it leaves, in one pass
// over the page's memory: the page holds the tag-free text afterwards and
// the result is the labels' values.
std::vector<std::string> ReadFieldsInPlace(std::string& page, std::span<const std::string_view> labels);

// ReadFieldsInPlace for a page that arrives in pieces, cut anywhere: each
// piece's tags are removed as it comes, and each line is looked up as soon
// as it is whole and then dropped, so that the memory held is about one
// piece and the longest line, whatever the page's size. Add every piece in
// order, then Finish once: the values are exactly ReadFieldsInPlace's on
// the whole page.
class PageStreamReader {
public:
    // `labels` must outlive the reader.
    explicit PageStreamReader(std::span<const std::string_view> labels, ScanLevel level = BestScanLevel());
    ~PageStreamReader();
    PageStreamReader(const PageStreamReader&) = delete;
    PageStreamReader& operator=(const PageStreamReader&) = delete;

    // The page's announced size. A text that outgrows 1 MiB (one line
    // that long) then gets room for the whole page at once, address space
    // only, instead of a chain of growing copies.
    void ExpectSize(std::size_t pageSize);

    void Add(std::string_view piece);

    // The labels' values; the page is whole.
    std::vector<std::string> Finish();

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

// The same functions at a given scan level (one of ScanLevelsOfThisMachine()),
// so that tests and fuzzing hold every level to the same results.
std::string RemoverTags(std::string_view page, ScanLevel level);
void RemoveTagsInPlace(std::string& page, ScanLevel level);
std::string ExtrairCampo(std::string_view text, std::string_view label, ScanLevel level);
std::vector<std::string> ExtractFields(std::string_view text, std::span<const std::string_view> labels,
                                       ScanLevel level);
// `pieceSize`: how many page bytes go through tag removal before their line
// starts are looked for (small sizes put piece ends everywhere in tests).
inline constexpr std::size_t kReadPieceSize = 16 * 1024;
std::vector<std::string> ReadFieldsInPlace(std::string& page, std::span<const std::string_view> labels, ScanLevel level,
                                           std::size_t pieceSize = kReadPieceSize);

}  // namespace prelume
