// Page reader throughput against memcpy of the same bytes, and the
// pathological pages at two sizes each: linear time shows as a time ratio
// close to the size ratio.
#include "bench/bench_timing.h"
#include "lookup/page_reader.h"
#include "tests/support/sample_page.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kLabels[] = {
    "Codigo de barras:", "Descricao:", "Label1:", "Preco1:", "Label2:", "Preco2:",
};

// What the query does with a page: strip the tags once, look up six labels.
std::size_t ReadPage(const std::string& page) {
    const std::string text = prelume::RemoverTags(page);
    std::size_t total = text.size();
    for (std::string_view label : kLabels) total += prelume::ExtrairCampo(text, label).size();
    return total;
}

// A large catalogue page: table rows of other products with accented text,
// attributes and entities, and the model price page at the very end so that
// every lookup walks the whole text.
std::string RealisticPage(std::size_t bytes) {
    std::string page =
        "<!DOCTYPE html>\r\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
        "<title>Consulta de preço</title>\r\n<style>td { padding: 2px }</style></head>\r\n<body><table>\r\n";
    const std::string row =
        "<tr class=\"linha\"><td>7891000100103</td><td>Feijão carioca 1kg &amp; "
        "Açúcar refinado</td><td align=\"right\">R$&nbsp;8,49</td></tr>\r\n";
    const std::string tail = "</table>\r\n" + prelume::test::kSamplePage;
    while (page.size() + row.size() + tail.size() <= bytes) page += row;
    page += tail;
    return page;
}

std::string Repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::string Prefixed(std::string_view head, const std::string& rest) {
    std::string out(head);
    out += rest;
    return out;
}

struct Pathological {
    const char* name;
    std::function<std::string(std::size_t)> make;  // page of the given scale
    std::size_t small;
    std::size_t large;
};

void RunThroughput() {
    const std::string page = RealisticPage(64u << 20);
    std::string copy(page.size(), '\0');
    const int runs = 5;
    const double memcpySeconds = bench::MedianSeconds(runs, [&] {
        std::memcpy(copy.data(), page.data(), page.size());
        bench::KeepAlive(copy.data());
    });
    const double readSeconds = bench::MedianSeconds(runs, [&] { bench::KeepAlive(ReadPage(page)); });
    const double mib = static_cast<double>(page.size()) / (1 << 20);
    std::printf("page reader, %.0f MiB realistic page (RemoverTags + 6 x ExtrairCampo)\n", mib);
    std::printf("  memcpy       %8.1f MiB/s\n", mib / memcpySeconds);
    std::printf("  page reader  %8.1f MiB/s   time ratio to memcpy: %.1f\n", mib / readSeconds,
                readSeconds / memcpySeconds);
}

void RunPathological() {
    const Pathological cases[] = {
        // The MiB-sized cases start above glibc's largest mmap threshold
        // (32 MiB): results that large are always fresh mappings, so both
        // sizes pay the same page-fault cost per byte and the ratio shows the
        // algorithm, not the allocator.
        {"one line of N MiB (text, tags, no line break)",
         [](std::size_t mib) { return Prefixed("Descricao: ", Repeat("Arroz <b>tipo</b> 1 ", (mib << 20) / 20)); }, 40,
         160},
        {"one line of N million repeated labels",
         [](std::size_t millions) { return Prefixed("Preco1:", Repeat("Preco1:", millions * 1000000)); }, 1, 4},
        {"one line of N million near-miss labels (Preco1Preco1...)",
         [](std::size_t millions) { return Prefixed("Preco1:", Repeat("Preco1", millions * 1000000)); }, 1, 4},
        {"page of N million short lines, label on the last",
         [](std::size_t millions) { return Repeat("x\r\n", millions * 1000000) + "Preco2: 1"; }, 1, 4},
        {"page of N MiB that is one unclosed '<'",
         [](std::size_t mib) { return Prefixed("Preco1: 5 <", Repeat("Preco2: 6\r\n", (mib << 20) / 11)); }, 40, 160},
    };
    std::printf("\npathological pages (RemoverTags + 6 x ExtrairCampo, and the pick on the raw page)\n");
    for (const Pathological& c : cases) {
        const std::string small = c.make(c.small);
        const std::string large = c.make(c.large);
        auto read = [](const std::string& page) {
            std::size_t n = ReadPage(page);
            for (std::string_view label : kLabels) n += prelume::ExtrairCampo(page, label).size();
            return n;
        };
        const double ts = bench::MedianSeconds(3, [&] { bench::KeepAlive(read(small)); });
        const double tl = bench::MedianSeconds(3, [&] { bench::KeepAlive(read(large)); });
        std::printf("  %s\n    %zu -> %zu bytes (x%.2f): %.1f ms -> %.1f ms, time ratio x%.2f\n", c.name, small.size(),
                    large.size(), static_cast<double>(large.size()) / small.size(), ts * 1e3, tl * 1e3, tl / ts);
    }
}

}  // namespace

int main() {
    RunThroughput();
    RunPathological();
    return 0;
}
