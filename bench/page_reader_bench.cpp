// Page reader throughput against memcpy of the same bytes, and the
// pathological pages at two sizes each: linear time shows as a time ratio
// close to the size ratio. Google Benchmark flags apply
// (--benchmark_filter='memcpy|page_reader', --benchmark_format=json, ...).
#include "bench/median_reporter.h"
#include "bench/realistic_page.h"
#include "common/price_page.h"
#include "lookup/page_reader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr auto& kLabels = prelume::kPageLabels;

constexpr int kThroughputRepetitions = 9;

// The tags removed once into a new text, the six labels looked up in one pass.
std::size_t ReadPage(const std::string& page) {
    const std::string text = prelume::RemoverTags(page);
    std::size_t total = text.size();
    for (const std::string& value : prelume::ExtractFields(text, kLabels)) total += value.size();
    return total;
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

const Pathological kPathological[] = {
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

const std::string& ThroughputPage() {
    static const std::string page = bench::RealisticPage(64u << 20);
    return page;
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& page = ThroughputPage();
    std::string copy(page.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The text in fresh memory each time: 33 MiB, far above glibc's largest mmap
// threshold, so every read maps new pages and pays their first touch.
void BM_PageReader(benchmark::State& state) {
    const std::string& page = ThroughputPage();
    for (auto _ : state) benchmark::DoNotOptimize(ReadPage(page));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// As the query reads its page: the tags removed in the page's own memory
// and the six labels looked up in the same pass (ReadFieldsInPlace). The page is put back between reads, outside
// the timing, into the same memory, so no read touches fresh pages.
void BM_PageReaderInPlace(benchmark::State& state) {
    const std::string& page = ThroughputPage();
    std::string work;
    work.reserve(page.size());
    for (auto _ : state) {
        state.PauseTiming();
        work.assign(page);
        state.ResumeTiming();
        std::size_t total = 0;
        for (const std::string& value : prelume::ReadFieldsInPlace(work, kLabels)) total += value.size();
        benchmark::DoNotOptimize(total + work.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// The earlier call sequence, one ExtrairCampo per label, each its own pass.
void BM_PageReaderSeparateLookups(benchmark::State& state) {
    const std::string& page = ThroughputPage();
    std::string work;
    work.reserve(page.size());
    for (auto _ : state) {
        state.PauseTiming();
        work.assign(page);
        state.ResumeTiming();
        prelume::RemoveTagsInPlace(work);
        std::size_t total = work.size();
        for (std::string_view label : kLabels) total += prelume::ExtrairCampo(work, label).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

// Bytes of each pathological page, small and large, once it was built.
std::size_t pathologicalBytes[std::size(kPathological)][2] = {};

// The six lookups on the tag-free text, and the six labels looked up on the raw page.
void ReadPathological(benchmark::State& state, std::size_t index, bool large) {
    const Pathological& c = kPathological[index];
    const std::string page = c.make(large ? c.large : c.small);
    pathologicalBytes[index][large] = page.size();
    for (auto _ : state) {
        std::size_t n = ReadPage(page);
        for (std::string_view label : kLabels) n += prelume::ExtrairCampo(page, label).size();
        benchmark::DoNotOptimize(n);
    }
}

std::string CaseName(std::size_t index, const char* size) {
    return "pathological" + std::to_string(index) + "/" + size;
}

}  // namespace

int main(int argc, char** argv) {
    // The throughput benchmarks' repetitions are shuffled together, so that
    // baseline and subjects see the same load; the spread is each one's
    // lowest and highest repetition.
    const auto lowest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    const auto highest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    const std::pair<const char*, void (*)(benchmark::State&)> throughput[] = {
        {"memcpy", BM_Memcpy},
        {"page_reader", BM_PageReader},
        {"page_reader_in_place", BM_PageReaderInPlace},
        {"page_reader_separate_lookups", BM_PageReaderSeparateLookups},
    };
    for (const auto& [name, function] : throughput) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kThroughputRepetitions)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", lowest)
            ->ComputeStatistics("max", highest);
    }
    // Pages of 40 to 160 MiB: one read per repetition, as a loop of them
    // would take seconds per size.
    for (std::size_t i = 0; i < std::size(kPathological); ++i)
        for (bool large : {false, true})
            benchmark::RegisterBenchmark(CaseName(i, large ? "large" : "small").c_str(), ReadPathological, i, large)
                ->Iterations(1)
                ->Repetitions(3)
                ->Unit(benchmark::kMillisecond);

    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int argCount = static_cast<int>(args.size());
    benchmark::Initialize(&argCount, args.data());
    if (benchmark::ReportUnrecognizedArguments(argCount, args.data())) return 1;
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (reporter.Has({"memcpy"})) {
        const double mib = static_cast<double>(ThroughputPage().size()) / (1 << 20);
        const double memcpyMs = reporter.Aggregate("memcpy");
        std::printf(
            "\npage reader, %.0f MiB realistic page, scan level %s, %d repetitions each (interleaved): median "
            "[lowest, highest]\n",
            mib, std::string(prelume::ScanLevelName(prelume::BestScanLevel())).c_str(), kThroughputRepetitions);
        std::printf("  %-54s %7.1f MiB/s  %6.1f ms [%.1f, %.1f]\n", "memcpy", mib / memcpyMs * 1e3, memcpyMs,
                    reporter.Aggregate("memcpy", "min"), reporter.Aggregate("memcpy", "max"));
        const std::pair<const char*, const char*> subjects[] = {
            {"page_reader", "RemoverTags (fresh text) + ExtractFields"},
            {"page_reader_in_place", "ReadFieldsInPlace (no fresh memory)"},
            {"page_reader_separate_lookups", "RemoveTagsInPlace + 6 x ExtrairCampo"},
        };
        for (const auto& [name, what] : subjects) {
            if (!reporter.Has({name})) continue;
            const double ms = reporter.Aggregate(name);
            std::printf("  %-54s %7.1f MiB/s  %6.1f ms [%.1f, %.1f]  time ratio to memcpy %.2f\n", what, mib / ms * 1e3,
                        ms, reporter.Aggregate(name, "min"), reporter.Aggregate(name, "max"), ms / memcpyMs);
        }
    }
    bool headed = false;
    for (std::size_t i = 0; i < std::size(kPathological); ++i) {
        const std::string small = CaseName(i, "small");
        const std::string large = CaseName(i, "large");
        if (!reporter.Has({small, large})) continue;
        if (!headed)
            std::printf(
                "\npathological pages (RemoverTags + 6 x ExtrairCampo, and the pick on the raw page), medians\n");
        headed = true;
        const double ts = reporter.Aggregate(small);
        const double tl = reporter.Aggregate(large);
        const std::size_t bs = pathologicalBytes[i][0], bl = pathologicalBytes[i][1];
        std::printf("  %s (%s)\n    %zu -> %zu bytes (x%.2f): %.1f ms -> %.1f ms, time ratio x%.2f\n",
                    kPathological[i].name, small.substr(0, small.find('/')).c_str(), bs, bl,
                    static_cast<double>(bl) / bs, ts, tl, tl / ts);
    }
    return 0;
}
