#include "page_reader.h"

#include <vector>

namespace prelume {

std::string_view Trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string RemoverTags(std::string_view page) {
    std::string result;
    result.reserve(page.size());
    bool insideTag = false;
    std::size_t runStart = 0;  // start of the current run of kept bytes
    // Copy runs of text between markup characters in one go rather than byte
    // by byte: pages are mostly text, and append of a run is a memcpy.
    for (std::size_t i = 0; i < page.size(); ++i) {
        const char c = page[i];
        if (c != '<' && c != '>') continue;
        if (!insideTag) result.append(page.data() + runStart, i - runStart);
        insideTag = (c == '<');
        runStart = i + 1;
    }
    if (!insideTag) result.append(page.data() + runStart, page.size() - runStart);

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
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);

        if (Trim(line).starts_with(label)) return std::string(Trim(CutOccurrences(line, label)));

        // One CR, then one LF, end the line.
        if (end < text.size() && text[end] == '\r') ++end;
        if (end < text.size() && text[end] == '\n') ++end;
        pos = end;
    }
    return {};
}

}  // namespace prelume
