// Page reader throughput against memcpy of the same bytes, and the
// pathological pages at two sizes each: linear time shows as a time ratio
// close to the size ratio. Google Benchmark flags apply
// (--benchmark_filter='memcpy|page_reader', --benchmark_format=json, ...).
#include "bench/median_reporter.h"
#include "bench/realistic_page.h"
#include "common/price_page.h"
#include "lookup/large_text.h"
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

// Where the page and the benchmarks' working copies live. The query
// receives its body into room advised for huge pages (ReserveLargeText), so
// the in-place read and its memcpy baseline run in such room too; the "_4k"
// pair runs in plain reserved memory, 4 KiB pages, to show what the page size
// does to both (the spread between runs, docs/performance.md).
enum class Room { kHuge, kSmall };

void Reserve(std::string& text, std::size_t size, Room room) {
    if (room == Room::kHuge) {
        prelume::ReserveLargeText(text, size);
    } else {
        text.reserve(size);
    }
}

const std::string& ThroughputPage(Room room = Room::kHuge) {
    static const std::string built = bench::RealisticPage(64u << 20);
    static const std::string huge = [] {
        std::string page;
        Reserve(page, built.size(), Room::kHuge);
        page.assign(built);
        return page;
    }();
    return room == Room::kHuge ? huge : built;
}

// How much of the process's memory is in huge pages (AnonHugePages of
// /proc/self/smaps_rollup), in MiB; -1 where the kernel does not say.
double HugePagesMiB() {
    std::FILE* file = std::fopen("/proc/self/smaps_rollup", "r");
    if (!file) return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, file)) {
        if (std::sscanf(line, "AnonHugePages: %lf kB", &kib) == 1) break;
    }
    std::fclose(file);
    return kib < 0 ? -1 : kib / 1024;
}

// The most of it seen while the benchmarks ran (their room is freed after each repetition).
double peakHugePagesMiB = 0;

void Memcpy(benchmark::State& state, Room room) {
    const std::string& page = ThroughputPage(room);
    std::string copy;
    Reserve(copy, page.size(), room);
    copy.assign(page.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    peakHugePagesMiB = std::max(peakHugePagesMiB, HugePagesMiB());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}
void BM_Memcpy(benchmark::State& state) { Memcpy(state, Room::kHuge); }
void BM_Memcpy4k(benchmark::State& state) { Memcpy(state, Room::kSmall); }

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
void PageReaderInPlace(benchmark::State& state, Room room) {
    const std::string& page = ThroughputPage(room);
    std::string work;
    Reserve(work, page.size(), room);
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
void BM_PageReaderInPlace(benchmark::State& state) { PageReaderInPlace(state, Room::kHuge); }
void BM_PageReaderInPlace4k(benchmark::State& state) { PageReaderInPlace(state, Room::kSmall); }

// The earlier call sequence, one ExtrairCampo per label, each its own pass.
void BM_PageReaderSeparateLookups(benchmark::State& state) {
    const std::string& page = ThroughputPage();
    std::string work;
    Reserve(work, page.size(), Room::kHuge);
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
        {"memcpy_4k", BM_Memcpy4k},
        {"page_reader_in_place_4k", BM_PageReaderInPlace4k},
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
        std::printf("  (in huge pages at most: %.0f MiB of the process; memcpy's page and copy, advised: %.0f MiB)\n",
                    peakHugePagesMiB, 2 * mib);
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
        if (reporter.Has({"memcpy_4k", "page_reader_in_place_4k"})) {
            const double small = reporter.Aggregate("memcpy_4k");
            const double inPlace = reporter.Aggregate("page_reader_in_place_4k");
            std::printf("  in 4 KiB pages (plain reserve):\n");
            std::printf("  %-54s %7.1f MiB/s  %6.1f ms [%.1f, %.1f]\n", "memcpy", mib / small * 1e3, small,
                        reporter.Aggregate("memcpy_4k", "min"), reporter.Aggregate("memcpy_4k", "max"));
            std::printf("  %-54s %7.1f MiB/s  %6.1f ms [%.1f, %.1f]  time ratio to memcpy %.2f\n", "ReadFieldsInPlace",
                        mib / inPlace * 1e3, inPlace, reporter.Aggregate("page_reader_in_place_4k", "min"),
                        reporter.Aggregate("page_reader_in_place_4k", "max"), inPlace / small);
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
