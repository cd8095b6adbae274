// Runs a fuzz target without libFuzzer: each file of the corpus folders
// given, and for each a fixed number of mutations of it (bytes flipped,
// cut, doubled), from a fixed seed so that a failure comes back the same.
// For builds without libFuzzer and sanitizers (the Windows build under
// Wine): a failed check aborts, as under libFuzzer.
//   replay [--mutations N] FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void Run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string Mutated(std::string input, std::mt19937& random) {
    const auto pick = [&random](std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size)(random);
    };
    switch (random() % 4) {
        case 0:
            if (!input.empty()) input[pick(input.size() - 1)] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 1: input.resize(pick(input.size())); break;
        case 2: {
            const std::size_t at = pick(input.size());
            input.insert(at, input.substr(at, pick(64)));
            break;
        }
        default:
            if (!input.empty()) input[pick(input.size() - 1)] = static_cast<char>(random() % 256);
            break;
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    int mutations = 8;
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mutations" && i + 1 < argc) {
            mutations = std::atoi(argv[++i]);
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(arg)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: replay [--mutations N] FOLDER... (no input files found)\n");
        return 2;
    }
    std::sort(files.begin(), files.end());
    std::mt19937 random(24);
    long runs = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Run(input);
        ++runs;
        for (int m = 0; m < mutations; ++m, ++runs) Run(Mutated(input, random));
    }
    std::printf("%ld inputs from %zu corpus files, no failed check\n", runs, files.size());
    return 0;
}
