// A deliberately plain reading of the page rules, for checking the page
// reader against: one code unit at a time, a real list of lines, the steps in
// the order the rules give them. Works on any string of code units, so that
// it reads UTF-8 bytes and UTF-16 alike.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace pageref {

template <typename Text>
bool IsBlankUnit(typename Text::value_type c) {
    using Unsigned = std::make_unsigned_t<typename Text::value_type>;
    return static_cast<Unsigned>(c) <= 0x20;
}

template <typename Text>
Text RefTrim(const Text& text) {
    std::size_t first = 0;
    while (first < text.size() && IsBlankUnit<Text>(text[first])) first = first + 1;
    std::size_t last = text.size();
    while (last > first && IsBlankUnit<Text>(text[last - 1])) last = last - 1;
    Text out;
    for (std::size_t i = first; i < last; i = i + 1) out.push_back(text[i]);
    return out;
}

template <typename Text>
Text RefRemoverTags(const Text& page) {
    Text result;
    bool insideTag = false;
    for (std::size_t i = 0; i < page.size(); i = i + 1) {
        const auto c = page[i];
        if (c == '<') {
            insideTag = true;
        } else if (c == '>') {
            insideTag = false;
        } else if (!insideTag) {
            result.push_back(c);
        }
    }
    return RefTrim(result);
}

template <typename Text>
std::vector<Text> RefSplitLines(const Text& text) {
    std::vector<Text> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        Text line;
        while (pos < text.size() && text[pos] != '\r' && text[pos] != '\n') {
            line.push_back(text[pos]);
            pos = pos + 1;
        }
        lines.push_back(line);
        if (pos < text.size() && text[pos] == '\r') pos = pos + 1;
        if (pos < text.size() && text[pos] == '\n') pos = pos + 1;
    }
    return lines;
}

template <typename Text>
bool RefMatchesAt(const Text& text, std::size_t at, const Text& label) {
    if (text.size() - at < label.size()) return false;
    for (std::size_t k = 0; k < label.size(); k = k + 1) {
        if (text[at + k] != label[k]) return false;
    }
    return true;
}

template <typename Text>
Text RefExtrairCampo(const Text& text, const Text& label) {
    Text result;
    for (const Text& line : RefSplitLines(text)) {
        const Text trimmed = RefTrim(line);
        bool passes;
        if (label.empty()) {
            passes = true;
        } else if (trimmed.size() < label.size()) {
            passes = false;
        } else {
            passes = RefMatchesAt(trimmed, 0, label);
        }
        if (!passes) continue;

        Text cut;
        std::size_t i = 0;
        while (i < line.size()) {
            if (!label.empty() && RefMatchesAt(line, i, label)) {
                i = i + label.size();
            } else {
                cut.push_back(line[i]);
                i = i + 1;
            }
        }
        result = RefTrim(cut);
        break;
    }
    return result;
}

}  // namespace pageref
