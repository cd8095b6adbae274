// Differential target for the page reader: a deliberately plain reading of
// the page rules (one code unit at a time, a real list of lines, steps in the
// order the rules give them) against the optimised RemoverTags/ExtrairCampo.
//
// Input: byte 0 picks the label (one of the six page labels, the empty label,
// or a label taken from the next bytes); the rest is the page.
//
// The reference runs twice: on the UTF-8 bytes, and, when the input is valid
// UTF-8, on UTF-16 code units, which checks that reading bytes gives the same
// results as reading characters.
#include "fuzz/utf8_reference.h"
#include "lookup/page_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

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

[[noreturn]] void Mismatch() { std::abort(); }

void Check(bool same) {
    if (!same) Mismatch();
}

constexpr std::string_view kLabels[] = {
    "Codigo de barras:", "Descricao:", "Label1:", "Preco1:", "Label2:", "Preco2:",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const unsigned char pick = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);

    std::string label;
    if (pick < 6) {
        label = kLabels[pick];
    } else if (pick == 6) {
        label = "";
    } else {
        const std::size_t len = std::min<std::size_t>(pick % 8, in.size());
        label = std::string(in.substr(0, len));
        in.remove_prefix(len);
    }
    const std::string page(in);

    const std::string stripped = prelume::RemoverTags(page);
    Check(stripped == RefRemoverTags(page));

    // The query's own sequence, then the picked label on both the tag-free
    // and the raw text (every text is accepted).
    for (std::string_view known : kLabels) {
        const std::string l(known);
        Check(prelume::ExtrairCampo(stripped, l) == RefExtrairCampo(stripped, l));
    }
    Check(prelume::ExtrairCampo(stripped, label) == RefExtrairCampo(stripped, label));
    Check(prelume::ExtrairCampo(page, label) == RefExtrairCampo(page, label));

    const auto page16 = fuzzref::ToUtf16(page);
    const auto label16 = fuzzref::ToUtf16(label);
    if (page16 && label16) {
        const std::u16string stripped16 = RefRemoverTags(*page16);
        Check(fuzzref::ToUtf16(stripped) == stripped16);
        Check(fuzzref::ToUtf16(prelume::ExtrairCampo(stripped, label)) == RefExtrairCampo(stripped16, *label16));
        Check(fuzzref::ToUtf16(prelume::ExtrairCampo(page, label)) == RefExtrairCampo(*page16, *label16));
    }
    return 0;
}
