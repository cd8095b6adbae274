#include "lookup/page_reader.h"

#include "common/ascii.h"

#include <algorithm>
#include <cstring>

namespace prelume {

namespace {

// The page goes through a buffer this size that stays in the cache, so the
// text is written to its own memory once and only as far as it reaches.
constexpr std::size_t kPieceSize = 16 * 1024;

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
    value.reserve(line.size());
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

std::size_t SkipBlanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos;
}

}  // namespace

std::string RemoverTags(std::string_view page, ScanLevel level) {
    std::string text;
    text.reserve(page.size());  // address space only: memory is touched as the text grows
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

std::vector<std::string> ExtractFields(std::string_view text, std::span<const std::string_view> labels,
                                       ScanLevel level) {
    std::vector<std::string> values(labels.size());
    std::vector<bool> found(labels.size(), false);
    std::size_t missing = labels.size();

    // Every line begins with the empty label: its value is the first line.
    for (std::size_t j = 0; j < labels.size(); ++j) {
        if (!labels[j].empty()) continue;
        values[j] = std::string(Trim(text.substr(0, FindLineBreak(text, 0, level))));
        found[j] = true;
        --missing;
    }

    // Only the first byte of a line that is not a blank can begin its trimmed
    // line, so the walk goes from one such byte to the next: the line's end,
    // then the blanks behind it (empty lines among them).
    std::size_t pos = SkipBlanks(text, 0);
    while (missing > 0 && pos < text.size()) {
        const std::size_t end = FindLineBreak(text, pos, level);
        for (std::size_t j = 0; j < labels.size(); ++j) {
            const std::string_view label = labels[j];
            // The label must lie within the line: comparing no further than
            // the line's end keeps the walk linear whatever the label.
            if (found[j] || label.size() > end - pos || text[pos] != label[0] ||
                std::memcmp(text.data() + pos, label.data(), label.size()) != 0) {
                continue;
            }
            // ... and within the trimmed line, should the label end in blanks.
            if (pos + label.size() > TrimmedEnd(text.data(), end)) continue;
            std::size_t begin = pos;
            while (begin > 0 && !IsLineBreak(text[begin - 1])) --begin;
            values[j] = CutOccurrencesAndTrim(text.substr(begin, end - begin), label);
            found[j] = true;
            --missing;
        }
        if (end == text.size()) break;
        pos = SkipBlanks(text, end + 1);
    }
    return values;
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

}  // namespace prelume
