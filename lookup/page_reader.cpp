#include "lookup/page_reader.h"

#include "common/ascii.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace prelume {

namespace {

// Finds the next occurrence of one of two bytes. Each byte is searched with
// memchr, which scans a word at a time, and its position is kept until the
// caller moves past it, so the whole text is scanned at most once per byte.
class NextOfTwo {
public:
    NextOfTwo(std::string_view text, char a, char b) : text_(text), a_(a), b_(b) {}

    // The position of the first `a` or `b` at or after `from`; the text's
    // size when there is none.
    std::size_t From(std::size_t from) {
        if (!found_ || nextA_ < from) nextA_ = Find(a_, from);
        if (!found_ || nextB_ < from) nextB_ = Find(b_, from);
        found_ = true;
        return std::min(nextA_, nextB_);
    }

private:
    std::size_t Find(char c, std::size_t from) const {
        if (from >= text_.size()) return text_.size();
        const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : text_.size();
    }

    std::string_view text_;
    char a_, b_;
    bool found_ = false;
    std::size_t nextA_ = 0, nextB_ = 0;
};

}  // namespace

std::string RemoverTags(std::string_view page) {
    std::string result;
    result.reserve(page.size());
    // Runs of text between markup characters are appended whole: pages are
    // mostly text.
    NextOfTwo markup(page, '<', '>');
    bool insideTag = false;
    for (std::size_t pos = 0; pos < page.size();) {
        const std::size_t next = markup.From(pos);
        if (!insideTag) result.append(page.data() + pos, next - pos);
        if (next == page.size()) break;
        insideTag = (page[next] == '<');  // a '>' ends a tag or is dropped as stray
        pos = next + 1;
    }

    const std::string_view trimmed = Trim(result);
    if (trimmed.size() == result.size()) return result;
    return std::string(trimmed);
}

namespace {

// Cuts every occurrence of `label` out of `line`, searching left to right and
// resuming right behind each occurrence, so occurrences never overlap.
// Knuth-Morris-Pratt keeps this linear in line + label whatever the label.
std::string CutOccurrences(std::string_view line, std::string_view label) {
    if (label.empty()) return std::string(line);
    std::vector<std::size_t> failure(label.size(), 0);
    for (std::size_t i = 1, k = 0; i < label.size(); ++i) {
        while (k > 0 && label[i] != label[k]) k = failure[k - 1];
        if (label[i] == label[k]) ++k;
        failure[i] = k;
    }

    std::string result;
    result.reserve(line.size());
    std::size_t matched = 0;     // bytes of the label matched so far
    std::size_t copiedUpTo = 0;  // line[0, copiedUpTo) is already decided
    for (std::size_t i = 0; i < line.size(); ++i) {
        while (matched > 0 && line[i] != label[matched]) matched = failure[matched - 1];
        if (line[i] == label[matched]) ++matched;
        if (matched == label.size()) {
            const std::size_t occurrence = i + 1 - label.size();
            result.append(line.data() + copiedUpTo, occurrence - copiedUpTo);
            copiedUpTo = i + 1;
            matched = 0;  // the next search starts behind this occurrence
        }
    }
    result.append(line.data() + copiedUpTo, line.size() - copiedUpTo);
    return result;
}

}  // namespace

std::string ExtrairCampo(std::string_view text, std::string_view label) {
    NextOfTwo lineBreak(text, '\r', '\n');
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = lineBreak.From(pos);
        const std::string_view line = text.substr(pos, end - pos);

        if (Trim(line).starts_with(label)) {
            std::string value = CutOccurrences(line, label);
            const std::string_view trimmed = Trim(value);  // trimmed in place: the value may be long
            const std::size_t begin = static_cast<std::size_t>(trimmed.data() - value.data());
            value.erase(begin + trimmed.size());
            value.erase(0, begin);
            return value;
        }

        // One CR, then one LF, end the line.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        pos = end;
    }
    return {};
}

}  // namespace prelume
