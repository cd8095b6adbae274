// Differential target for the page reader: the plain reading of the page
// rules in page_reader_reference.h against the optimised RemoverTags,
// RemoveTagsInPlace, ExtrairCampo, ExtractFields and ReadFieldsInPlace, at
// every scan level this machine runs.
//
// Input: byte 0 picks the label (one of the six page labels, the empty label,
// or a label taken from the next bytes); the rest is the page.
//
// The reference runs twice: on the UTF-8 bytes, and, when the input is valid
// UTF-8, on UTF-16 code units, which checks that reading bytes gives the same
// results as reading characters.
#include "fuzz/utf8_reference.h"
#include "lookup/page_reader.h"
#include "tests/support/page_reader_reference.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pageref::RefExtrairCampo;
using pageref::RefRemoverTags;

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

    const std::string expectedText = RefRemoverTags(page);
    std::vector<std::string_view> allLabels(std::begin(kLabels), std::end(kLabels));
    allLabels.push_back(label);
    std::vector<std::string> expectedFields;
    for (std::string_view known : allLabels)
        expectedFields.push_back(RefExtrairCampo(expectedText, std::string(known)));
    const std::string expectedOnPage = RefExtrairCampo(page, label);

    for (const prelume::ScanLevel level : prelume::ScanLevelsOfThisMachine()) {
        const std::string stripped = prelume::RemoverTags(page, level);
        Check(stripped == expectedText);
        std::string inPlace = page;
        prelume::RemoveTagsInPlace(inPlace, level);
        Check(inPlace == expectedText);

        // The query's one pass over the six labels (and the picked one), and
        // each label on its own, on the tag-free and the raw text (every text
        // is accepted).
        Check(prelume::ExtractFields(stripped, allLabels, level) == expectedFields);
        for (std::size_t i = 0; i < allLabels.size(); ++i)
            Check(prelume::ExtrairCampo(stripped, allLabels[i], level) == expectedFields[i]);
        Check(prelume::ExtrairCampo(page, label, level) == expectedOnPage);

        // The query's one pass over its own page, with piece ends at every
        // place the input's length puts them.
        std::string read = page;
        Check(prelume::ReadFieldsInPlace(read, allLabels, level, 1 + pick % 61) == expectedFields);
        Check(read == expectedText);
    }

    const auto page16 = fuzzref::ToUtf16(page);
    const auto label16 = fuzzref::ToUtf16(label);
    if (page16 && label16) {
        const std::u16string stripped16 = RefRemoverTags(*page16);
        Check(fuzzref::ToUtf16(expectedText) == stripped16);
        Check(fuzzref::ToUtf16(expectedFields.back()) == RefExtrairCampo(stripped16, *label16));
        Check(fuzzref::ToUtf16(expectedOnPage) == RefExtrairCampo(*page16, *label16));
    }
    return 0;
}
