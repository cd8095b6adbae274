#include "common/command_line.h"

#include <getopt.h>

namespace prelume {

namespace {

// What getopt_long returns for --help and -h; flag i of `names` returns kFirstFlag + i.
constexpr int kHelp = 'h';
constexpr int kFirstFlag = 256;

}  // namespace

CommandLine::CommandLine(const std::vector<std::string>& args, const std::set<std::string>& valueFlags,
                         const std::set<std::string>& switches) {
    std::vector<std::string> names;  // without their dashes; getopt_long keeps pointers into them
    std::vector<option> options;
    for (const auto* group : {&valueFlags, &switches}) {
        for (const std::string& flag : *group) names.push_back(flag.substr(2));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        options.push_back({names[i].c_str(), i < valueFlags.size() ? required_argument : no_argument, nullptr,
                           kFirstFlag + static_cast<int>(i)});
    }
    options.push_back({"help", no_argument, nullptr, kHelp});
    options.push_back({nullptr, 0, nullptr, 0});

    std::vector<std::string> storage = args;
    storage.insert(storage.begin(), "program");
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    argv.push_back(nullptr);

    opterr = 0;  // the messages are ours
    optind = 0;  // a full restart of getopt's scan
    const auto named = [](const char* arg) {
        const std::string text = arg;
        return text.substr(0, text.find('='));
    };
    for (;;) {
        const int c = getopt_long(static_cast<int>(storage.size()), argv.data(), ":h", options.data(), nullptr);
        if (c == -1) break;
        if (c == kHelp) {
            help_ = true;
        } else if (c == ':') {
            throw CommandLineError(named(argv[optind - 1]) + " needs a value");
        } else if (c == '?') {
            // optopt: 0 for an unknown long flag, the flag's value for a switch
            // given a value, the letter for an unknown short flag.
            if (optopt == 0) throw CommandLineError("unknown flag " + named(argv[optind - 1]));
            if (optopt == kHelp) throw CommandLineError("--help takes no value");
            if (optopt >= kFirstFlag) {
                throw CommandLineError("--" + names[static_cast<std::size_t>(optopt - kFirstFlag)] + " takes no value");
            }
            throw CommandLineError(std::string("unknown flag -") + static_cast<char>(optopt));
        } else {
            const std::string name = "--" + names[static_cast<std::size_t>(c - kFirstFlag)];
            if (optarg) {
                values_[name] = optarg;
            } else {
                switches_.insert(name);
            }
        }
    }
    // getopt_long has moved the positional arguments to the end of argv.
    for (std::size_t i = static_cast<std::size_t>(optind); i < storage.size(); ++i) positional_.emplace_back(argv[i]);
}

std::optional<std::string> CommandLine::Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

}  // namespace prelume
